// Running statements and queries on a connection, committing, and applying a rolled
// back transaction's writes again.
#include "frame/connection.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <vector>

#include "DrelmSQLite.h"
#include "frame/platform.h"

namespace drelm {

namespace {

// A connection waiting for another one's lock sleeps this long between attempts:
// short and fixed, so that a lock given up is taken within about this time by
// whichever waiter comes first, instead of by the connection that just gave it up.
constexpr std::chrono::milliseconds kBusySleep{1};
// After a commit that held the write lock, while other connections may be waiting for
// the file, new writes are kept back this long so that a waiter can take the lock.
constexpr std::chrono::microseconds kYield{1500};
// Contention seen this recently makes every commit yield; without it, one commit in
// kYieldEvery yields, so that a waiter that never got in gets its chance.
constexpr std::chrono::seconds kContentionMemory{1};
constexpr unsigned kYieldEvery = 8;
// Attempts to apply rolled-back writes again come no further apart than this.
constexpr std::chrono::milliseconds kLongestPause{1000};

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

sqlite3_stmt *StatementCache::get(sqlite3 *db, const std::string &text, const Shape *shape) {
    if (shape) {
        auto found = shapes_.find(*shape);
        if (found != shapes_.end()) {
            found->second->lastUse = ++uses_;
            return found->second->statement;
        }
    }
    Entry *entry = nullptr;
    auto found = statements_.find(text);
    if (found != statements_.end()) {
        entry = &found->second;
        entry->lastUse = ++uses_;
    } else {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v3(db, text.c_str(), static_cast<int>(text.size()) + 1,
                               SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return nullptr;
        }
        if (!statement) return nullptr;  // only white space or a comment
        try {
            if (statements_.size() >= kCapacity) evictOne();
            entry = &statements_.emplace(text, Entry{statement, ++uses_}).first->second;
        } catch (const std::bad_alloc &) {
            sqlite3_finalize(statement);
            return nullptr;
        }
    }
    if (shape) {
        try {
            // Shapes of one text are few; the bound only guards against a family
            // whose statements give one text many shapes.
            if (shapes_.size() >= 2 * kCapacity) shapes_.clear();
            shapes_.emplace(*shape, entry);
        } catch (const std::bad_alloc &) {
            // Found by its text next time.
        }
    }
    return entry->statement;
}

void StatementCache::evictOne() {
    auto oldest = statements_.end();
    for (auto it = statements_.begin(); it != statements_.end(); ++it) {
        // A statement that is running belongs to a caller up the stack.
        if (sqlite3_stmt_busy(it->second.statement)) continue;
        if (oldest == statements_.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    if (oldest == statements_.end()) return;
    for (auto it = shapes_.begin(); it != shapes_.end();)
        it = it->second == &oldest->second ? shapes_.erase(it) : std::next(it);
    sqlite3_finalize(oldest->second.statement);
    statements_.erase(oldest);
}

void StatementCache::clear() {
    shapes_.clear();
    for (auto &entry : statements_) sqlite3_finalize(entry.second.statement);
    statements_.clear();
}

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
    lastCommit_.store(0);
    return true;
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
    open_ = replayPending_ = false;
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
    if (now - connection->busyStart_ >= std::chrono::milliseconds(connection->busyLimitMs_) ||
        connection->busySpent_ >= std::chrono::milliseconds(DRELM_SQLITE_BUSY_TIMEOUT_MS)) {
        connection->note("busy-timeout", SQLITE_BUSY, "another connection held the file too long");
        return 0;
    }
    sleepFor(kBusySleep);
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
    DataState state;
    state.ownChanges = ownChanges_;
    unsigned int version = 0;
    // The pager's version moves on whenever its cached pages stop being the file's
    // content: at a commit of this connection, and when a read finds another
    // connection's commit. Read after a query, it is the version that query saw.
    state.known =
        db_ && sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK;
    state.fileVersion = version;
    return state;
}

void DbConnection::noticeRollback() {
    if (!open_ || inTransaction()) return;
    ++ownChanges_;
    // SQLite ended the transaction itself: the writes logged in it are gone from the
    // file and wait to be applied again.
    open_ = false;
    if (!log_.empty()) {
        replayPending_ = true;
        // The first rollback is made good by the next call. Each one after it in a row
        // puts the next attempt by a writing call further off, so that a fault that
        // lasts (a disk that stays full) costs a caller a refused write, not a replay of
        // everything pending; the worker keeps trying on its own.
        ++rollbacks_;
        note("rolled-back", sqlite3_extended_errcode(db_),
             "SQLite rolled the transaction back; its writes wait to be applied again");
        retryNotBefore_ =
            Clock::now() + (rollbacks_ < 2 ? Clock::duration(0) : backoff(rollbacks_ - 1));
    }
}

int DbConnection::run(const Sql &sql) {
    if (!db_) return -1;
    ++ownChanges_;
    if (!restore(Attempt::Write)) {
        fail("refused", sql.str().c_str(),
             "earlier writes wait to be applied again after a failed commit", SQLITE_ABORT);
        return -1;
    }
    // A write inside the open transaction is logged before it runs, so that a rollback
    // of the transaction can never take it away unnoticed. In autocommit mode it is
    // durable once it has run.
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
        if (logged && log_.size() == 1) markUncommitted(Clock::now());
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
    restore(Attempt::Read);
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
    int rc = sqlite3_step(statement);
    busyLimitMs_ = DRELM_SQLITE_BUSY_TIMEOUT_MS;
    if (rc != SQLITE_DONE)
        fail(statement == commit_ ? "commit-failed" : "refused", sqlite3_sql(statement));
    sqlite3_reset(statement);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// `started` is when the commit began: commits are paced from start to start, so that a
// slow commit does not push the next one further off.
void DbConnection::committed(Clock::time_point started) {
    log_.clear();
    uncommittedSince_.store(0, std::memory_order_release);
    rollbacks_ = 0;
    open_ = false;
    lastCommit_.store(started.time_since_epoch().count(), std::memory_order_release);
}

void DbConnection::markUncommitted(Clock::time_point since) {
    uncommittedSince_.store(since.time_since_epoch().count(), std::memory_order_release);
}

int DbConnection::begin() {
    int rc = transaction(begin_);
    if (rc == SQLITE_OK) open_ = true;
    return rc;
}

int DbConnection::commit(int busyMs) {
    if (!db_) return SQLITE_MISUSE;
    if (replayPending_) return SQLITE_ABORT;  // what this would commit is not all there
    Clock::time_point started = Clock::now();
    if (!inTransaction()) {
        // Nothing is open: whatever ran since the last commit committed by itself.
        committed(started);
        return SQLITE_OK;
    }
    int rc = transaction(commit_, busyMs);
    if (rc == SQLITE_OK) {
        committed(started);
    } else {
        // Still open (another connection holds the file) or rolled back: either way a
        // caller does not try again before the worker has had its turn.
        retryNotBefore_ = Clock::now() + kCommitInterval;
        noticeRollback();
    }
    return rc;
}

int DbConnection::commitAndBegin(int busyMs, bool yield) {
    const bool wrote = sqlite3_txn_state(db_, nullptr) == SQLITE_TXN_WRITE;
    int rc = commit(busyMs);
    if (rc == SQLITE_OK && yield && wrote) {
        Clock::time_point now = Clock::now();
        if (now - contendedAt_ < kContentionMemory || ++commitsSinceYield_ >= kYieldEvery) {
            commitsSinceYield_ = 0;
            sleepFor(kYield);
        }
    }
    if (rc == SQLITE_OK || !inTransaction()) begin();
    if (replayPending_) restore();
    return rc;
}

bool DbConnection::apply(const WriteLog::Write &write) {
    ++ownChanges_;
    sqlite3_stmt *statement = prepare(std::string(write.text, write.textLength), write.once,
                                      write.values, write.valueCount);
    int rc = statement ? step(statement) : sqlite3_errcode(db_);
    if (statement) {
        if (rc != SQLITE_DONE) fail("refused", sqlite3_sql(statement));
        finish(statement, write.once);
    }
    // A write that no longer applies for a reason of its own (another connection
    // dropped its table or took its row key meanwhile) is passed over; a fault stops
    // the replay, to be tried again as a whole.
    return rc == SQLITE_DONE || !isFault(rc);
}

bool DbConnection::restore(Attempt attempt) {
    if (!replayPending_) return true;
    if (!db_) return false;
    Clock::time_point now = Clock::now();
    // A replay that failed is not tried again by a call before its pause is over; a
    // writing call also waits out the pause after rollbacks in a row.
    if (attempt != Attempt::Always && now < replayFailedUntil_) return false;
    if (attempt == Attempt::Write && now < retryNotBefore_) return false;
    bool applied = inTransaction() || begin() == SQLITE_OK;
    if (applied) {
        open_ = true;
        applied = log_.forEach([this](const WriteLog::Write &write) { return apply(write); });
        if (!applied) {
            // Half a replay must never be committed.
            if (inTransaction()) transaction(rollback_);
            open_ = true;
            noticeRollback();
        }
    }
    if (!applied) {
        replayFailedUntil_ = now + backoff(++replayFailures_);
        return false;
    }
    replayFailures_ = 0;
    replayPending_ = false;
    markUncommitted(now);
    note("replayed", SQLITE_OK, "the writes of a rolled-back transaction were applied again");
    return true;
}

Clock::duration DbConnection::backoff(int failures) {
    auto pause = kCommitInterval * (1 << std::min(std::max(failures, 1) - 1, 7));
    return std::min<Clock::duration>(pause, kLongestPause);
}

bool DbConnection::commitOverdue(Clock::time_point now) const {
    if (replayPending_ || now < retryNotBefore_) return false;
    if (log_.empty()) {
        // A transaction that has only read holds the file's read lock, which keeps
        // every other connection from committing: it is ended on the same schedule.
        return sqlite3_txn_state(db_, nullptr) == SQLITE_TXN_READ &&
               now >= lastCommitTime() + kCommitInterval;
    }
    return now >= commitDue(Committer::Caller);
}

Clock::time_point DbConnection::commitDue(Committer who) const {
    const Clock::time_point interval = lastCommitTime() + kCommitInterval;
    const Clock::time_point since = uncommittedSince();
    const bool quietSpell = since != Clock::time_point() && since >= interval;
    const Clock::time_point first = quietSpell ? since : interval;
    // The worker goes first after a quiet spell, a caller in a stream.
    const bool late = (who == Committer::Worker) != quietSpell;
    return late ? first + kWorkerLateness : first;
}

}  // namespace drelm
