// Opening and closing a connection, and watching that the path still names its file.
#include "frame/connection.h"

#include "frame/commit_vfs.h"
#include "frame/platform.h"

namespace drelm {

bool DbConnection::open(const char *path) {
    // A path the system could only guess at never reaches SQLite, whose own
    // conversion would open a file of another name.
    if (const char *refusal = pathRefusal(path)) {
        reporter_.keep(refusal);
        reporter_.note("path-refused", SQLITE_CANTOPEN, refusal);
        return false;
    }
    sqlite3 *db = nullptr;
    // The context lock serialises every use of the handle, so SQLite's own mutexes
    // would only add cost.
    int rc =
        sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        commitVfs(databaseVfs()));
    if (rc == SQLITE_OK) {
        const char *texts[] = {kBegin, kCommit, kRollback};
        sqlite3_stmt **statements[] = {&begin_, &commit_, &rollback_};
        for (int i = 0; i < 3 && rc == SQLITE_OK; ++i)
            rc = sqlite3_prepare_v3(db, texts[i], -1, SQLITE_PREPARE_PERSISTENT, statements[i],
                                    nullptr);
    }
    if (rc != SQLITE_OK) {
        reporter_.keep(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        for (sqlite3_stmt *s : {begin_, commit_, rollback_}) sqlite3_finalize(s);
        begin_ = commit_ = rollback_ = nullptr;
        sqlite3_close(db);
        return false;
    }
    // Another connection's lock on the file is waited for, not reported at once, and a
    // statement that does not end (another program's trigger) is stopped.
    busy_.install(db, lock_, &reporter_);
    statements_.attach(db, &reporter_, &busy_);
    db_ = db;
    const char *file = sqlite3_db_filename(db, "main");
    store_.watch(file);
    reporter_.watchDamage(file ? file : "", &store_);
    lastCommit_.store(0);
    setSynchronous();
    return true;
}

void DbConnection::close() {
    if (!db_) return;
    statements_.clear();
    for (sqlite3_stmt *s : {begin_, commit_, rollback_}) sqlite3_finalize(s);
    begin_ = commit_ = rollback_ = nullptr;
    if (sqlite3_close(db_) != SQLITE_OK) sqlite3_close_v2(db_);
    db_ = nullptr;
    log_.clear();
    pages_.clear();
    counts_.clear();
    applied_ = 0;
    replaying_.store(false);
    open_ = false;
}

bool DbConnection::rollBackIfMoved() {
    const StoreWatch::State state = store_.check();
    if (state == StoreWatch::State::Same) return true;
    // Whatever the open transaction holds goes back rather than into a file that is no
    // longer the store, and its journal, which lies beside whatever the path names now,
    // is deleted with it. A reader of that file may have taken the journal for its own
    // before this check: replacing a connected store is not made safe here.
    if (inTransaction()) transaction(rollback_);
    open_ = false;
    applied_ = 0;  // the logged writes are in no transaction now
    replaying_.store(false, std::memory_order_release);
    if (state == StoreWatch::State::Noticed)
        reporter_.note("store-lost", SQLITE_READONLY_DBMOVED, kStoreLost);
    return false;
}

}  // namespace drelm
