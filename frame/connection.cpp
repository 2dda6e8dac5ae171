// Running statements and queries on a connection, committing, and applying a rolled
// back transaction's writes again, part after part.
#include "frame/connection.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <vector>

#include "DrelmSQLite.h"
#include "frame/commit_policy.h"
#include "frame/platform.h"

namespace drelm {

namespace {

constexpr const char *kStoreLost =
    "the database file is no longer at its path (replaced, renamed or deleted); "
    "nothing more is written or committed";

// Faults that roll a statement or transaction back without anything being wrong with
// the statement itself: the same write succeeds once they clear.
bool isFault(int rc) {
    switch (rc & 0xff) {
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_NOMEM:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        case SQLITE_INTERRUPT:
        // A damaged page stops the write, not the write's own fault: it waits to be
        // applied again rather than passed over, and the disconnect reports it lost.
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return true;
        default:
            return false;
    }
}

void bindValues(sqlite3_stmt *statement, const Value *values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Value &v = values[i];
        int index = static_cast<int>(i) + 1;
        switch (v.type) {
            case Value::Null:
                sqlite3_bind_null(statement, index);
                break;
            case Value::Integer:
                sqlite3_bind_int64(statement, index, v.integer);
                break;
            case Value::Real:
                sqlite3_bind_double(statement, index, v.real);
                break;
            case Value::Text:
                sqlite3_bind_text64(statement, index, v.text, v.length, SQLITE_STATIC, SQLITE_UTF8);
                break;
        }
    }
}

}  // namespace

bool DbConnection::open(const char *path) {
    sqlite3 *db = nullptr;
    // The context lock serialises every use of the handle, so SQLite's own mutexes
    // would only add cost.
    int rc = sqlite3_open_v2(
        path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        const char *texts[] = {kBegin, kCommit, kRollback};
        sqlite3_stmt **statements[] = {&begin_, &commit_, &rollback_};
        for (int i = 0; i < 3 && rc == SQLITE_OK; ++i)
            rc = sqlite3_prepare_v3(db, texts[i], -1, SQLITE_PREPARE_PERSISTENT, statements[i],
                                    nullptr);
    }
    if (rc != SQLITE_OK) {
        copyText(errorText_, sizeof errorText_, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        for (sqlite3_stmt *s : {begin_, commit_, rollback_}) sqlite3_finalize(s);
        begin_ = commit_ = rollback_ = nullptr;
        sqlite3_close(db);
        return false;
    }
    // Another connection's lock on the file is waited for, not reported at once.
    busyLimitMs_ = DRELM_SQLITE_BUSY_TIMEOUT_MS;
    sqlite3_busy_handler(db, onBusy, this);
    db_ = db;
    store_.watch(sqlite3_db_filename(db, "main"));
    const char *file = sqlite3_db_filename(db, "main");
    damage_.watch(file ? file : "");
    lastCommit_.store(0);
    setSynchronous();
    return true;
}

void DbConnection::setSynchronous() {
    // A commit ends when the journal is deleted, and a deletion survives a power cut
    // only once its directory is synced: at FULL a cut can bring back the journal of a
    // completed commit, and the next reader rolls the commit back. EXTRA syncs the
    // directory after the deletion. It is a setting of the connection, nothing in the
    // file. The pragma reads the schema, so on a file that cannot be read yet it fails
    // and is tried again before each transaction until it works.
    synchronousSet_ =
        sqlite3_exec(db_, "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void DbConnection::close() {
    if (!db_) return;
    result_.clear();
    cache_.clear();
    for (sqlite3_stmt *s : {begin_, commit_, rollback_}) sqlite3_finalize(s);
    begin_ = commit_ = rollback_ = nullptr;
    if (sqlite3_close(db_) != SQLITE_OK) sqlite3_close_v2(db_);
    db_ = nullptr;
    log_.clear();
    pages_.clear();
    counts_.clear();
    applied_ = 0;
    replaying_.store(false);
    witness_.armed = verdictPending_ = false;
    open_ = false;
}

// Every wait of a call spends from one budget, the busy timeout, since the handle's
// lock is held through them all: a commit that waits, then a write whose statement
// waits again, must not add up to several timeouts.
int DbConnection::onBusy(void *self, int attempts) {
    auto *connection = static_cast<DbConnection *>(self);
    Clock::time_point now = Clock::now();
    connection->contendedAt_ = now;
    // Within an open transaction that has written, the only wait before its commit is
    // SQLite's for the exclusive lock to spill its page cache to the file; refused, it
    // keeps the pages in memory and tries again at a later page, so it does not wait.
    // The commit itself runs with the autocommit flag set again.
    if (!sqlite3_get_autocommit(connection->db_) &&
        sqlite3_txn_state(connection->db_, nullptr) == SQLITE_TXN_WRITE)
        return 0;
    if (attempts == 0)
        connection->busyStart_ = now;
    else
        connection->busySpent_ += now - connection->busySlept_;
    if (connection->givesWay_ && connection->lock_ && connection->lock_->contended()) return 0;
    if (now - connection->busyStart_ >= std::chrono::milliseconds(connection->busyLimitMs_) ||
        connection->busySpent_ >= std::chrono::milliseconds(DRELM_SQLITE_BUSY_TIMEOUT_MS)) {
        connection->note("busy-timeout", SQLITE_BUSY, "another connection held the file too long");
        return 0;
    }
    sleepFor(policy::kBusySleep);
    connection->busySlept_ = Clock::now();
    connection->busySpent_ += connection->busySlept_ - now;
    return 1;
}

void DbConnection::fail(const char *event, const char *statement, const char *message, int rc) {
    if (!message) {
        message = sqlite3_errmsg(db_);
        rc = sqlite3_extended_errcode(db_);
    }
    copyText(errorText_, sizeof errorText_, message);
    if (trace_) trace_->write(handle_, operation_, event, rc, message, statement);
    const DamageWatch::Told told =
        damage_.observe(rc, message, damageOf(rc) != Damage::None && store_.moved());
    if (told.first) note("damaged", rc, message);
    if (told.unmarked)
        note("not-marked", rc, "no marker beside the file: its directory cannot be written");
}

void DbConnection::note(const char *event, int rc, const char *message) {
    if (trace_) trace_->write(handle_, operation_, event, rc, message, nullptr);
}

void DbConnection::setTrace(std::unique_ptr<Trace> trace, const void *handle) {
    trace_ = std::move(trace);
    handle_ = handle;
}

sqlite3_stmt *DbConnection::prepare(const std::string &text, bool once, const Value *values,
                                    size_t count, const Shape *shape) {
    sqlite3_stmt *statement = nullptr;
    if (once) {
        if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()) + 1, &statement,
                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            statement = nullptr;
        }
    } else {
        statement = cache_.get(db_, text, shape);
    }
    if (!statement) {
        fail("refused", text.c_str());
        return nullptr;
    }
    // A statement left running by an earlier failure is rewound before it is bound.
    sqlite3_reset(statement);
    bindValues(statement, values, count);
    return statement;
}

sqlite3_stmt *DbConnection::prepare(const Sql &sql) {
    if (!sql.valid()) {
        fail("refused", sql.str().c_str(), "statement has too many values", SQLITE_RANGE);
        return nullptr;
    }
    return prepare(sql.str(), sql.isOnce(), sql.valueCount() ? &sql.value(0) : nullptr,
                   sql.valueCount(), sql.shape());
}

void DbConnection::finish(sqlite3_stmt *statement, bool once) {
    if (once) {
        sqlite3_finalize(statement);
    } else {
        // A reset statement holds no lock on the file. Its bindings may still point into
        // the caller's record, but every use binds every value again before it steps.
        sqlite3_reset(statement);
    }
}

DataState DbConnection::dataState() const {
    assertLocked();
    DataState state;
    state.ownChanges = ownChanges_;
    state.rowChanges = db_ ? sqlite3_total_changes64(db_) : 0;
    unsigned int version = 0;
    // The pager's version moves on whenever its cached pages stop being the file's
    // content: at a commit of this connection, and when a read finds another
    // connection's commit. Read after a query, it is the version that query saw.
    state.known =
        db_ && sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK;
    if (state.known) {
        // A version not seen before is another connection's commit; this connection's
        // own commits are taken as seen when they are made (transaction()).
        if (!versionSeen_ || version != seenVersion_) ++othersCommits_;
        seenVersion_ = version;
        versionSeen_ = true;
        // While a transaction holds the file, no other connection commits.
        seenLocked_ = sqlite3_txn_state(db_, "main") != SQLITE_TXN_NONE;
    }
    state.others = othersCommits_;
    return state;
}

void DbConnection::noticeRollback() {
    if (!open_ || inTransaction()) return;
    ++ownChanges_;
    seenLocked_ = false;
    // SQLite ended the transaction itself: the writes logged in it are gone from the
    // file and wait to be applied again.
    open_ = false;
    // A part applied again that could not be committed was too large for the free
    // space (its journal, the file's growth): the next part is half as large, down to
    // one write, so that a disk with room for anything at all takes the backlog.
    if (replaying() && applied_ > 0) part_ = std::max<size_t>(1, std::min(part_, applied_) / 2);
    applied_ = 0;
    replaying_.store(false, std::memory_order_release);
    if (!log_.empty()) {
        // The first rollback is made good by the next call. Each one after it in a row
        // puts the next attempt by a writing call further off, so that a fault that
        // lasts (a disk that stays full) costs a caller a refused write, not a replay of
        // everything pending; the worker keeps trying on its own.
        ++rollbacks_;
        note("rolled-back", sqlite3_extended_errcode(db_),
             "SQLite rolled the transaction back; its writes wait to be applied again");
        retryNotBefore_ =
            Clock::now() + (rollbacks_ < 2 ? Clock::duration(0) : policy::backoff(rollbacks_ - 1));
    }
}

int DbConnection::run(const Sql &sql) {
    assertLocked();
    if (!db_) return -1;
    // A write outside a transaction commits by itself, so it checks the file first.
    if (store_.lost() || (!inTransaction() && !storeIntact())) {
        fail("refused", sql.str().c_str(), kStoreLost, SQLITE_READONLY_DBMOVED);
        return -1;
    }
    ++ownChanges_;
    if (!replay(Attempt::Write)) {
        fail("refused", sql.str().c_str(),
             "earlier writes wait to be applied again after a failed commit", SQLITE_ABORT);
        return -1;
    }
    // A transaction of writes applied again takes no more than one part, so that it
    // never needs much more free space than that to commit.
    if (replaying() && applied_ >= part_) {
        fail("refused", sql.str().c_str(),
             "earlier writes wait to be committed again after a failed commit", SQLITE_ABORT);
        return -1;
    }
    // A write inside the open transaction is logged before it runs, so that a rollback
    // of the transaction can never take it away unnoticed. Every write runs in one: a
    // write in autocommit mode whose commit reported failed could be in the file all
    // the same, with nothing to tell.
    if (!inTransaction()) begin();
    const bool logged = inTransaction();
    if (logged && !log_.record(sql)) {
        fail("refused", sql.str().c_str(), "too many writes wait for a commit", SQLITE_FULL);
        return -1;
    }
    sqlite3_stmt *statement = prepare(sql);
    int rc = statement ? step(statement) : SQLITE_ERROR;
    if (rc == SQLITE_BUSY && sqlite3_txn_state(db_, nullptr) == SQLITE_TXN_READ) {
        // The open transaction has only read. Its read lock would keep the connection
        // holding the file's write lock from committing, so SQLite refuses this write
        // at once instead of waiting. Ending the transaction loses nothing; in a new
        // one the write waits for the other connection like any statement.
        // The log keeps this write: it runs again below.
        sqlite3_reset(statement);
        if (transaction(commit_) == SQLITE_OK) open_ = false;
        begin();
        rc = step(statement);
    }
    if (statement) {
        if (rc != SQLITE_DONE) fail("refused", sql.str().c_str());
        finish(statement, sql.isOnce());
    }
    if (rc == SQLITE_DONE) {
        if (logged) {
            ++applied_;
            // The row's key, so that it is applied again with the same one.
            if (sql.newRow() != Sql::NewRow::None && sqlite3_changes(db_) == 1)
                log_.setLastKey(sqlite3_last_insert_rowid(db_));
            if (log_.size() == 1) markUncommitted(Clock::now());
        }
        return 0;
    }
    if (logged) log_.dropLast();
    noticeRollback();
    return -1;
}

int DbConnection::step(sqlite3_stmt *statement) {
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    return rc;
}

sqlite3_stmt *DbConnection::startQuery(const Sql &sql) {
    result_.clear();
    // Rows that wait to be applied again are part of what this handle has written; a
    // read sees them when that can be done, and the file as it is otherwise.
    replay(Attempt::Read);
    return prepare(sql);
}

bool DbConnection::endQuery(const Sql &sql, sqlite3_stmt *statement, int rc) {
    if (rc != SQLITE_DONE) {
        if (rc == SQLITE_NOMEM)
            fail("refused", sql.str().c_str(), "out of memory for the result", SQLITE_NOMEM);
        else
            fail("refused", sql.str().c_str());
    }
    finish(statement, sql.isOnce());
    if (rc != SQLITE_DONE) noticeRollback();
    return rc == SQLITE_DONE;
}

int DbConnection::query(const Sql &sql) {
    assertLocked();
    if (!db_) return -1;
    sqlite3_stmt *statement = startQuery(sql);
    if (!statement) return 0;
    int rc = SQLITE_NOMEM;
    try {
        const int columns = sqlite3_column_count(statement);
        const StatementRow row(statement);
        result_.start(columns);
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                const Cell cell = row.cell(c);
                switch (cell.type) {
                    case Cell::Null:
                        result_.addNull();
                        break;
                    case Cell::Integer:
                        result_.addInteger(cell.integer);
                        break;
                    case Cell::Text:
                        result_.addText(cell.text, std::strlen(cell.text));
                        break;
                    case Cell::Real:
                        // The cached rows keep a floating-point value as its text.
                        if (const char *text = cell.asText())
                            result_.addText(text, std::strlen(text));
                        else
                            result_.addNull();
                        break;
                }
            }
            result_.endRow();
        }
    } catch (const std::bad_alloc &) {
        rc = SQLITE_NOMEM;  // a result too large to keep is no result
    }
    // Rows read before an error are not a result.
    if (!endQuery(sql, statement, rc)) result_.clear();
    return 0;
}

int DbConnection::transaction(sqlite3_stmt *statement, int busyMs) {
    if (!db_) return SQLITE_MISUSE;
    assert(statement);
    if (busyMs >= 0) busyLimitMs_ = busyMs;
    if (statement == rollback_) ++ownChanges_;
    // The version last seen is still the file's when it was seen under this
    // transaction's lock: the commit's new version is then this connection's own.
    const bool held =
        statement == commit_ && seenLocked_ && sqlite3_txn_state(db_, "main") != SQLITE_TXN_NONE;
    int rc = sqlite3_step(statement);
    if (!inTransaction()) {
        unsigned int version = 0;
        if (held && rc == SQLITE_DONE &&
            sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK)
            seenVersion_ = version;
        seenLocked_ = false;
    }
    busyLimitMs_ = DRELM_SQLITE_BUSY_TIMEOUT_MS;
    if (rc != SQLITE_DONE)
        fail(statement == commit_ ? "commit-failed" : "refused", sqlite3_sql(statement));
    sqlite3_reset(statement);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// `started` is when the commit began: commits are paced from start to start, so that a
// slow commit does not push the next one further off.
void DbConnection::committed(Clock::time_point started) {
    // What the transaction held is durable; writes still waiting to be applied again
    // (a part at a time) stay logged.
    log_.dropFirst(applied_);
    // Each part that commits lets the next be twice as large again.
    if (replaying()) part_ = std::min(kReplayPart, part_ * 2);
    applied_ = 0;
    replaying_.store(false, std::memory_order_release);
    witness_.armed = verdictPending_ = false;
    uncommittedSince_.store(log_.empty() ? 0 : started.time_since_epoch().count(),
                            std::memory_order_release);
    rollbacks_ = 0;
    open_ = false;
    lastCommit_.store(started.time_since_epoch().count(), std::memory_order_release);
}

void DbConnection::markUncommitted(Clock::time_point since) {
    uncommittedSince_.store(since.time_since_epoch().count(), std::memory_order_release);
}

int DbConnection::begin() {
    assertLocked();
    if (!synchronousSet_) setSynchronous();
    int rc = transaction(begin_);
    if (rc == SQLITE_OK) open_ = true;
    return rc;
}

int DbConnection::commit(int busyMs) {
    assertLocked();
    if (!db_) return SQLITE_MISUSE;
    if (!storeIntact()) return log_.empty() ? SQLITE_OK : SQLITE_READONLY_DBMOVED;
    Clock::time_point started = Clock::now();
    if (!inTransaction()) {
        // Nothing of what waits to be applied again is in the file yet.
        if (replayPending()) return SQLITE_ABORT;
        // Nothing is open: whatever ran since the last commit committed by itself.
        committed(started);
        return SQLITE_OK;
    }
    armWitness();
    int rc = transaction(commit_, busyMs);
    if (rc == SQLITE_OK) {
        committed(started);
        return rc;
    }
    // Still open (another connection holds the file) or rolled back: either way a
    // caller does not try again before the worker has had its turn. A rolled-back
    // commit may have landed all the same; the witness tells, at once while no other
    // connection can have changed its rows yet, or before anything is applied again.
    retryNotBefore_ = Clock::now() + policy::kCommitInterval;
    if (!inTransaction() && witness_.armed) {
        const int landed = witnessLanded();
        if (landed == 1) {
            ++ownChanges_;
            note("landed", rc, "a commit reported failed is in the file: not applied again");
            committed(started);
            return SQLITE_OK;
        }
        verdictPending_ = landed < 0;
    }
    noticeRollback();
    return rc;
}

bool DbConnection::flush(int busyMs) {
    assertLocked();
    for (;;) {
        replay();
        // The next part could not be applied (the fault lasts).
        if (replayPending() && applied_ == 0) return false;
        // A commit that fails with nothing logged loses nothing: a transaction that
        // only read (after a read met a damaged page SQLite refuses its commit too).
        if (commit(busyMs) != SQLITE_OK) return !hasUncommitted();
        if (!hasUncommitted()) return true;
    }
}

int DbConnection::commitAndBegin(int busyMs, bool yield) {
    assertLocked();
    const bool wrote = sqlite3_txn_state(db_, nullptr) == SQLITE_TXN_WRITE;
    int rc = commit(busyMs);
    if (rc == SQLITE_OK && yield && wrote) {
        Clock::time_point now = Clock::now();
        if (now - contendedAt_ < policy::kContentionMemory ||
            ++commitsSinceYield_ >= policy::kYieldEvery) {
            commitsSinceYield_ = 0;
            sleepFor(policy::kYield);
        }
    }
    if (rc == SQLITE_OK || !inTransaction()) begin();
    if (replayPending()) replay();
    return rc;
}

int DbConnection::stepText(const std::string &text, bool once, const Value *values, size_t count) {
    sqlite3_stmt *statement = prepare(text, once, values, count);
    if (!statement) return sqlite3_errcode(db_);
    int rc = step(statement);
    if (rc != SQLITE_DONE) fail("refused", sqlite3_sql(statement));
    finish(statement, once);
    return rc;
}

int DbConnection::insertWithKey(const WriteLog::Write &write, int64_t key) {
    // INSERT INTO t(c, ...) VALUES(?, ...) becomes INSERT INTO t(rowid,c, ...)
    // VALUES(?,?, ...) with the key bound first.
    const std::string text(write.text, write.textLength);
    const size_t columns = text.find('(');
    const size_t values = text.find(") VALUES(", columns);
    if (columns == std::string::npos || values == std::string::npos)
        return stepText(text, write.once, write.values, write.valueCount);
    const size_t valuesOpen = values + std::strlen(") VALUES(");
    std::string keyed = text.substr(0, columns + 1) + "rowid," +
                        text.substr(columns + 1, valuesOpen - columns - 1) + "?," +
                        text.substr(valuesOpen);
    std::vector<Value> bound(write.valueCount + 1);
    bound[0] = Value{};
    bound[0].type = Value::Integer;
    bound[0].integer = key;
    std::copy(write.values, write.values + write.valueCount, bound.begin() + 1);
    return stepText(keyed, write.once, bound.data(), bound.size());
}

int64_t DbConnection::largestRowKey(const std::string &table) {
    sqlite3_stmt *statement = prepare("SELECT max(rowid) FROM " + table, false, nullptr, 0);
    if (!statement) return 0;
    int64_t largest =
        sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    finish(statement, false);
    return largest;
}

namespace {

// A hash of the current row's every column, type and content.
uint64_t rowHash(sqlite3_stmt *statement) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](const void *data, size_t length) {
        const auto *bytes = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
    };
    const int columns = sqlite3_column_count(statement);
    for (int c = 0; c < columns; ++c) {
        const int type = sqlite3_column_type(statement, c);
        mix(&type, sizeof type);
        if (type == SQLITE_INTEGER) {
            const int64_t v = sqlite3_column_int64(statement, c);
            mix(&v, sizeof v);
        } else if (type == SQLITE_FLOAT) {
            const double v = sqlite3_column_double(statement, c);
            mix(&v, sizeof v);
        } else if (type != SQLITE_NULL) {
            const void *blob = sqlite3_column_blob(statement, c);
            const int length = sqlite3_column_bytes(statement, c);
            mix(&length, sizeof length);
            if (blob) mix(blob, static_cast<size_t>(length));
        }
    }
    return h;
}

}  // namespace

void DbConnection::armWitness() {
    assert(inTransaction() && "only a transaction's own writes are witnessed or applied again");
    witness_.armed = false;
    witness_.rows = 0;
    // The newest rows this transaction inserted that are still there. Without any (no
    // insert, or every inserted row deleted again) applying the writes again changes
    // nothing that landed: updates and deletes name their rows and set their values,
    // inserts keep their keys, and a change of a table runs in a transaction of its own
    // and fails when applied again (its table exists, or its old name is gone).
    // Runs before every commit: writes that inserted no row are passed by their entry
    // alone, without their values being unpacked.
    std::vector<Value> values;
    for (size_t i = applied_; i-- > 0 && witness_.rows < kWitnessRows;) {
        if (log_.insertedKey(i) == 0) continue;
        const WriteLog::Write write = log_.at(i, values);
        std::string probe =
            "SELECT * FROM " + WriteLog::tableOf(write.text, write.textLength) + " WHERE rowid=?";
        Value key{};
        key.type = Value::Integer;
        key.integer = write.key;
        // A table this transaction dropped again has no row to read: quietly none.
        sqlite3_stmt *statement = cache_.get(db_, probe);
        if (!statement) continue;
        sqlite3_reset(statement);
        bindValues(statement, &key, 1);
        const bool found = sqlite3_step(statement) == SQLITE_ROW;
        const uint64_t hash = found ? rowHash(statement) : 0;
        finish(statement, false);
        if (!found) continue;
        const size_t n = witness_.rows++;
        witness_.probe[n] = std::move(probe);
        witness_.key[n] = write.key;
        witness_.hash[n] = hash;
    }
    witness_.armed = witness_.rows > 0;
    witness_.writes = applied_;
}

int DbConnection::witnessLanded() {
    // Read in a transaction of its own, after SQLite has rolled back a journal left
    // behind, if any.
    int landed = 1;
    for (size_t n = 0; n < witness_.rows && landed == 1; ++n) {
        Value key{};
        key.type = Value::Integer;
        key.integer = witness_.key[n];
        sqlite3_stmt *statement = prepare(witness_.probe[n], false, &key, 1);
        if (!statement) return -1;
        const int rc = sqlite3_step(statement);
        landed = rc == SQLITE_ROW    ? rowHash(statement) == witness_.hash[n]
                 : rc == SQLITE_DONE ? 0
                                     : -1;
        finish(statement, false);
    }
    return landed;
}

bool DbConnection::apply(size_t index, std::vector<Value> &values) {
    assert(inTransaction() && "only a transaction's own writes are witnessed or applied again");
    ++ownChanges_;
    const WriteLog::Write write = log_.at(index, values);
    if (write.passedOver) return true;
    int rc;
    if (write.newRow == Sql::NewRow::KeyChosen && write.key != 0) {
        rc = insertWithKey(write, write.key);
        const int code = sqlite3_extended_errcode(db_);
        if (rc == SQLITE_CONSTRAINT &&
            (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_ROWID)) {
            // Another connection took the key meanwhile: the row gets one that no row
            // has and none of this handle's writes will give, and the later writes that
            // name it by its key follow it.
            const std::string table = WriteLog::tableOf(write.text, write.textLength);
            const int64_t key = std::max(largestRowKey(table), log_.largestKey(table)) + 1;
            rc = insertWithKey(write, key);
            if (rc == SQLITE_DONE) {
                log_.setKey(index, key);
                log_.moveKey(index, table, write.key, key);
                note("moved", SQLITE_OK, "a row applied again took a new key: its own was taken");
            }
        }
    } else {
        rc = stepText(std::string(write.text, write.textLength), write.once, write.values,
                      write.valueCount);
    }
    // A write that no longer applies for a reason of its own (another connection
    // dropped its table or took its explicit row key meanwhile) is passed over; a
    // fault stops the replay, to be tried again.
    if (rc == SQLITE_DONE) return true;
    if (isFault(rc)) return false;
    log_.passOver(index);
    return true;
}

bool DbConnection::replay(Attempt attempt) {
    assertLocked();
    if (!replayPending()) return true;
    if (!db_ || !storeIntact()) return false;
    Clock::time_point now = Clock::now();
    // A replay that failed is not tried again by a call before its pause is over; a
    // writing call also waits out the pause after rollbacks in a row.
    if (attempt != Attempt::Always && now < replayFailedUntil_) return false;
    if (attempt == Attempt::Write && now < retryNotBefore_) return false;
    if (verdictPending_) {
        // The failed commit's writes are first in the log: applied again only if the
        // file does not hold them already.
        const int landed = witnessLanded();
        if (landed < 0) {
            replayFailedUntil_ = now + policy::backoff(++replayFailures_);
            return false;
        }
        verdictPending_ = false;
        if (landed) {
            note("landed", SQLITE_OK, "a commit reported failed is in the file: not applied again");
            log_.dropFirst(witness_.writes);
            witness_.armed = false;
            if (!replayPending()) {
                committed(now);
                return true;
            }
        }
    }
    bool applied = inTransaction() || begin() == SQLITE_OK;
    if (applied) {
        open_ = true;
        replaying_.store(true, std::memory_order_release);
        std::vector<Value> values;
        while (applied && applied_ < log_.size() && applied_ < part_) {
            applied = apply(applied_, values);
            if (applied) ++applied_;
        }
        if (!applied) {
            // Half a replay must never be committed.
            if (inTransaction()) transaction(rollback_);
            open_ = true;
            noticeRollback();
        }
    }
    if (!applied) {
        replayFailedUntil_ = now + policy::backoff(++replayFailures_);
        return false;
    }
    replayFailures_ = 0;
    markUncommitted(now);
    note("replayed", SQLITE_OK, "writes of a rolled-back transaction were applied again");
    return !replayPending();
}

bool DbConnection::storeIntact() {
    const StoreWatch::State state = store_.check();
    if (state == StoreWatch::State::Same) return true;
    // Whatever the open transaction holds goes back rather than into a file that is no
    // longer the store; its journal, which lies beside whatever the path names now,
    // goes with it before a reader of that file can take it for its own.
    if (inTransaction()) transaction(rollback_);
    open_ = false;
    applied_ = 0;  // the logged writes are in no transaction now
    replaying_.store(false, std::memory_order_release);
    if (state == StoreWatch::State::Noticed)
        note("store-lost", SQLITE_READONLY_DBMOVED, kStoreLost);
    return false;
}

}  // namespace drelm
