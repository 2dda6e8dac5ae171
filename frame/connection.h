// A context's connection to its SQLite file: the database handle, the statements
// prepared on it, the cached result of the last query, the text of the last error
// SQLite reported, and the writes of the open transaction, kept until they commit.
// Every member is used with the context lock held, except lastCommitTime(),
// uncommittedSince() and commitDue(), which the commit worker reads to pace itself.
//
// No acknowledged write is lost to a failed commit: when SQLite rolls the open
// transaction back (a full disk, an I/O error, no memory), the connection applies the
// logged writes again, in parts of at most kReplayPart writes each committed on its
// own (halved after a part that could not commit, down to one write), so that the
// work pending never needs much more free space than one part; while
// writes wait to be applied again, new writes are refused. Inserted rows are applied
// again with the row keys they got. A commit that SQLite reported failed may still
// have reached the file (the journal's deletion done but reported failed, the unlock
// after it failing): before anything is applied again, one row that the commit wrote
// (its witness, read just before the commit) tells whether it landed.
//
// Once the file at the path opened is no longer the file opened (frame/file_identity.h),
// the connection commits nothing and writes nothing more: the open transaction is
// rolled back, and what it held stays uncommitted for the disconnect to report.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/commit_policy.h"
#include "frame/counts.h"
#include "frame/damage.h"
#include "frame/file_identity.h"
#include "frame/handle_lock.h"
#include "frame/paging.h"
#include "frame/result_table.h"
#include "frame/sql.h"
#include "frame/statement_cache.h"
#include "frame/trace.h"
#include "frame/write_log.h"

namespace drelm {

// The current row of a running query, read in place.
class StatementRow {
  public:
    explicit StatementRow(sqlite3_stmt *statement) : statement_(statement) {}
    Cell cell(int column) const {
        Cell cell;
        // Only this thread uses the connection, under the context lock.
        sqlite3_value *value = sqlite3_column_value(statement_, column);
        switch (sqlite3_value_type(value)) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                cell.type = Cell::Integer;
                cell.integer = sqlite3_value_int64(value);
                break;
            case SQLITE_FLOAT:
                cell.type = Cell::Real;
                cell.real = sqlite3_value_double(value);
                cell.textOf = &realText;
                cell.source = value;
                break;
            default:
                cell.text = reinterpret_cast<const char *>(sqlite3_value_text(value));
                if (cell.text) cell.type = Cell::Text;
                break;
        }
        return cell;
    }

  private:
    static const char *realText(const void *value) {
        return reinterpret_cast<const char *>(
            sqlite3_value_text(static_cast<sqlite3_value *>(const_cast<void *>(value))));
    }

    sqlite3_stmt *statement_;
};

class DbConnection {
  public:
    static constexpr size_t kErrorTextSize = 512;
    // Writes applied again after a rollback are committed in parts of at most this many.
    static constexpr size_t kReplayPart = DRELM_SQLITE_REPLAY_PART;

    DbConnection() = default;
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;
    ~DbConnection() { close(); }

    // Opens (creating when missing) the file; false with the error text set on failure.
    bool open(const char *path);
    // Finalizes the statements and closes the file; uncommitted writes are dropped.
    void close();

    // Runs a statement that returns no rows: 0 when SQLite executed it, -1 when it
    // refused it (its message goes into the error text), when earlier writes wait to be
    // applied again and cannot be yet, when the write log is full, or when the
    // connection is closed.
    int run(const Sql &sql);
    // Runs a query and makes its complete result the cached result; a refused query
    // leaves the cache empty. 0 whenever the connection is open, -1 when it is not.
    int query(const Sql &sql);
    // Runs a query and hands each row to `onRow(const StatementRow &)` as SQLite steps
    // to it, caching nothing: the cached result is left empty. `onRow` returns false
    // when it cannot take the row (out of memory), which ends the query. 1 when every
    // row was handed over, 0 when the query was refused or ended early, -1 when the
    // connection is closed.
    template <class OnRow>
    int eachRow(const Sql &sql, OnRow &&onRow);

    // The transaction statements give SQLite's result code and leave the cached result
    // alone. `busyMs` other than -1 waits at most that long for another connection's
    // lock instead of what is left of the call's busy budget (the begin waits for
    // nothing).
    int begin();
    // Commits the open transaction. On success the write log is emptied; when SQLite
    // rolled the transaction back instead, its writes wait to be applied again.
    int commit(int busyMs = -1);
    // Commits everything pending, part after part when writes wait to be applied again;
    // true when nothing is left uncommitted. No transaction is open afterwards, unless
    // a commit of nothing but reads failed.
    bool flush(int busyMs = -1);
    // Commits and opens the next transaction (also after a rollback, in which case the
    // logged writes are applied again at once when that can be done); the commit's
    // result code. `yield`: after a commit that held the write lock, keep new writes
    // back for a moment when other connections may be waiting for the file.
    int commitAndBegin(int busyMs = -1, bool yield = false);
    // Who asks for a rolled-back transaction's writes to be applied again: a reading
    // call, a writing call (both keep to the pauses after failures), or the worker, an
    // explicit commit or the disconnect, which always try.
    enum class Attempt { Read, Write, Always };
    // Applies the logged writes again after a rollback, at most one part of them, in a
    // new transaction; true when nothing waits to be applied any more.
    bool replay(Attempt attempt = Attempt::Always);

    // Whether a transaction is open (SQLite is not in autocommit mode).
    bool inTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }
    // Writes reported done that no commit has made durable yet.
    bool hasUncommitted() const { return !log_.empty(); }
    // Logged writes wait to be applied again.
    bool replayPending() const { return applied_ < log_.size(); }
    // The open transaction holds writes applied again after a rollback: it is due to be
    // committed at once.
    bool replaying() const { return replaying_.load(std::memory_order_acquire); }
    // Who commits: the worker, or a caller in its place.
    enum class Committer { Worker, Caller };
    // When the open transaction's writes are due to be committed by `who` (the rule of
    // frame/commit_policy.h). The first change after a quiet spell is the worker's to
    // commit at once, and a caller's only policy::kWorkerLateness later; in a stream of
    // calls the caller that finds the interval over commits, and the worker only that
    // much later: it may run at a lower priority than the callers, and holding the lock
    // while it waits for the processor would hold up every one of them. Reads only
    // atomics, so the worker may ask without the lock.
    Clock::time_point commitDue(Committer who) const;
    // Whether a caller should commit in the worker's place now: its writes are due
    // (commitDue), or a transaction that has only read is past its interval.
    bool commitOverdue(Clock::time_point now) const;
    // When the last commit (or end of a read-only transaction) happened.
    Clock::time_point lastCommitTime() const {
        return Clock::time_point(Clock::duration(lastCommit_.load(std::memory_order_acquire)));
    }
    // When the oldest write no commit has made durable was made; the clock's epoch when
    // there is none. Read by the worker without the lock.
    Clock::time_point uncommittedSince() const {
        return Clock::time_point(
            Clock::duration(uncommittedSince_.load(std::memory_order_acquire)));
    }

    // The file's content as this connection last read it, and its own changes since.
    DataState dataState() const;
    // Where the latest pages of this connection's listings began and ended.
    PageMemo &pages() { return pages_; }
    // The counts of this connection's latest listings.
    CountMemo &counts() { return counts_; }
    // The row key of the last row this connection inserted.
    int64_t lastInsertKey() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

    int rows() const { return result_.rows(); }
    Cell cell(int row, int column) const { return result_.cell(row, column); }
    const char *errorText() const { return errorText_; }

    // The lock that every use of the connection holds (the context's); members that
    // need it assert, in builds with assertions, that the calling thread holds it.
    void guardBy(const HandleLock *lock) { lock_ = lock; }
    // Failures are traced to `trace` (null: not at all) as failures of `handle`.
    void setTrace(std::unique_ptr<Trace> trace, const void *handle);
    // The export now running, named in the trace; set under the lock by each frame as
    // its call begins, which gives the call the whole busy budget.
    void setOperation(const char *name) {
        operation_ = name;
        busySpent_ = Clock::duration(0);
        givesWay_ = false;
    }
    // Work that can wait for a later try, as the commit worker's can: a wait for
    // another connection's lock ends at once while a thread waits for the handle, so
    // that the caller is not held up behind it (the caller commits in its place when
    // the commit is overdue). Until the next setOperation.
    void giveWayToCallers() { givesWay_ = true; }

  private:
    static constexpr const char *kBegin = "begin transaction";
    static constexpr const char *kCommit = "commit transaction";
    static constexpr const char *kRollback = "rollback transaction";

    int transaction(sqlite3_stmt *statement, int busyMs = -1);
    // Makes every commit sync the directory after it deletes its journal, so that a
    // completed commit survives a power cut.
    void setSynchronous();
    // Prepares (or finds) the statement and binds its values; null on failure.
    sqlite3_stmt *prepare(const std::string &text, bool once, const Value *values, size_t count,
                          const Shape *shape = nullptr);
    sqlite3_stmt *prepare(const Sql &sql);
    // The start and end of a query read row by row: the statement ready to step (null
    // when refused), and the outcome of the steps, `rc` being the last step's result.
    sqlite3_stmt *startQuery(const Sql &sql);
    bool endQuery(const Sql &sql, sqlite3_stmt *statement, int rc);
    void finish(sqlite3_stmt *statement, bool once);
    // Runs the logged write at `index` again; false when a fault stops the replay.
    bool apply(size_t index, std::vector<Value> &values);
    // Runs a logged insert again with the row key `key` before its own values.
    int insertWithKey(const WriteLog::Write &write, int64_t key);
    // Steps a statement given by its text and values; SQLite's result code.
    int stepText(const std::string &text, bool once, const Value *values, size_t count);
    // The largest row key of a table; 0 when it has none or it cannot be read.
    int64_t largestRowKey(const std::string &table);
    // Before a commit: reads one row this transaction inserted, as it will be in the
    // file once the commit lands. After a failed commit: whether the file holds it so
    // (1), does not (0), or cannot be read yet (-1).
    void armWitness();
    int witnessLanded();
    // Steps a statement that returns no rows to its end; SQLite's result code.
    static int step(sqlite3_stmt *statement);
    // Called after a statement failed: notices a transaction SQLite rolled back.
    void noticeRollback();
    // Keeps `message` (SQLite's own when null) as the error text and traces the
    // failure of `statement`.
    void fail(const char *event, const char *statement, const char *message = nullptr,
              int rc = SQLITE_ERROR);
    // Traces an event that is not a statement's failure.
    void note(const char *event, int rc, const char *message);
    // Before a commit: whether the path still names the file opened. When it does not,
    // rolls back the open transaction (traced the first time) and answers false.
    bool storeIntact();
    void committed(Clock::time_point started);
    void markUncommitted(Clock::time_point since);

    static int onBusy(void *connection, int attempts);

    sqlite3 *db_ = nullptr;
    // Whether commits sync the directory of the journal they delete; until they do,
    // each begin() tries again.
    bool synchronousSet_ = false;
    StatementCache cache_;
    // The transaction statements belong to the connection, outside the cache, so that
    // running them never finalizes a statement a caller is using.
    sqlite3_stmt *begin_ = nullptr;
    sqlite3_stmt *commit_ = nullptr;
    sqlite3_stmt *rollback_ = nullptr;
    ResultTable result_;
    PageMemo pages_;
    uint64_t ownChanges_ = 0;  // writes run and rollbacks: see DataState
    // The data version last seen, how many versions not of this connection's own
    // commits were seen, and whether the last was seen under the open transaction's
    // lock (its commit is then the only change since).
    mutable unsigned int seenVersion_ = 0;
    mutable bool versionSeen_ = false;
    mutable bool seenLocked_ = false;
    mutable uint64_t othersCommits_ = 0;
    CountMemo counts_;
    char errorText_[kErrorTextSize] = {};

    WriteLog log_;
    size_t applied_ = 0;         // writes of the log, from its first, in the open transaction
    size_t part_ = kReplayPart;  // the most writes the next part applied again holds
    std::atomic<bool> replaying_{false};  // some of them were applied again
    bool open_ = false;                   // a transaction we began is open, as far as we know
    // Rows the transaction being committed inserted (the newest few still there): how
    // to read each, its key and a hash of its columns; and how many of the log's
    // writes that commit covered. All of them as they were means the commit landed.
    static constexpr size_t kWitnessRows = 3;
    struct Witness {
        bool armed = false;
        size_t writes = 0;
        size_t rows = 0;
        std::string probe[kWitnessRows];
        int64_t key[kWitnessRows] = {};
        uint64_t hash[kWitnessRows] = {};
    } witness_;
    bool verdictPending_ = false;  // a failed commit may have landed: ask the witness
    int rollbacks_ = 0;            // rollbacks since the last commit
    int replayFailures_ = 0;       // replays in a row that could not be made
    Clock::time_point replayFailedUntil_{};
    Clock::time_point retryNotBefore_{};
    std::atomic<Clock::rep> uncommittedSince_{0};  // when the oldest logged write was made
    std::atomic<Clock::rep> lastCommit_{0};

    // Waiting for another connection's lock: short fixed sleeps, up to the statement's
    // bound for one wait and up to the busy timeout for all the waits of one call.
    int busyLimitMs_ = 0;
    Clock::time_point busyStart_{};
    Clock::time_point busySlept_{};    // when the last sleep of the current wait ended
    Clock::duration busySpent_{0};     // waited so far in the current call
    Clock::time_point contendedAt_{};  // when a lock was last found taken
    unsigned commitsSinceYield_ = 0;
    bool givesWay_ = false;  // see giveWayToCallers

    StoreWatch store_;    // the identity of the file opened
    DamageWatch damage_;  // tells damage to the file, and marks it (frame/damage.h)

    // Asserts that the calling thread holds the guarding lock, when there is one.
    void assertLocked() const { assert(!lock_ || lock_->heldByThisThread()); }

    const HandleLock *lock_ = nullptr;
    std::unique_ptr<Trace> trace_;
    const void *handle_ = nullptr;
    const char *operation_ = nullptr;
};

template <class OnRow>
int DbConnection::eachRow(const Sql &sql, OnRow &&onRow) {
    if (!db_) return -1;
    assertLocked();
    sqlite3_stmt *statement = startQuery(sql);
    if (!statement) return 0;
    const StatementRow row(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!onRow(row)) {
            rc = SQLITE_NOMEM;
            break;
        }
    }
    return endQuery(sql, statement, rc) ? 1 : 0;
}

}  // namespace drelm
