// A context's connection to its SQLite file, and the owner of the parts a write passes
// through on its way into the file:
//   statements   frame/statements.{h,cpp}  prepare, bind, run, query, eachRow, the
//                                          statement cache and the cached result
//   write log    frame/write_log.{h,cpp}   the writes of the open transaction
//   commit       frame/commit.cpp          begin, commit, flush, when a commit is due,
//                                          the worker's commit cycle
//   commit's I/O frame/commit_vfs.{h,cpp}  whether a commit reported failed landed
//   replay       frame/replay.cpp          a rolled-back transaction applied again
//   busy waits   frame/busy_wait.{h,cpp}   waits for other connections, run bounds
//   data version frame/data_version.{h,cpp} what the counts and pages may rely on
// This file opens and closes the connection and watches the file's identity.
//
// No acknowledged write is lost to a failed commit: when SQLite rolls the open
// transaction back (a full disk, an I/O error, no memory), the connection applies the
// logged writes again, in parts of at most kReplayPart writes each committed on its
// own (halved after a part that could not commit, down to one write), so that the
// work pending never needs much more free space than one part; while writes wait to be
// applied again, new writes are refused. Inserted rows are applied again with the row
// keys they got. A commit that SQLite reported failed may still have reached the file
// (the unlock after it failing, the directory's sync): the commit's own file calls
// tell. Landed, nothing is applied again; stopped before, everything is; where they
// cannot tell, nothing is applied again and the next explicit commit says that work
// may be lost.
//
// Once the file at the path opened is no longer the file opened (frame/file_identity.h),
// the connection commits nothing and writes nothing more: the open transaction is
// rolled back, and what it held stays uncommitted for the disconnect to report.
//
// Every member is used with the handle's lock held (asserted in builds with
// assertions), except lastCommitTime(), uncommittedSince() and commitDue(), which the
// commit worker reads to pace itself.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/busy_wait.h"
#include "frame/commit_policy.h"
#include "frame/commit_vfs.h"
#include "frame/counts.h"
#include "frame/data_version.h"
#include "frame/file_identity.h"
#include "frame/handle_lock.h"
#include "frame/paging.h"
#include "frame/report.h"
#include "frame/sql.h"
#include "frame/statements.h"
#include "frame/write_log.h"

namespace drelm {

class DbConnection {
  public:
    static constexpr size_t kErrorTextSize = Reporter::kErrorTextSize;
    // Writes applied again after a rollback are committed in parts of at most this many.
    static constexpr size_t kReplayPart = policy::kReplayPart;

    DbConnection() = default;
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;
    ~DbConnection() { close(); }

    // Opens (creating when missing) the file; false with the error text set on failure.
    bool open(const char *path);
    // Finalizes the statements and closes the file; uncommitted writes are dropped.
    void close();

    // Statements (frame/statements.cpp).
    // Runs a statement that returns no rows: 0 when SQLite executed it, -1 when it
    // refused it (its message goes into the error text), when earlier writes wait to be
    // applied again and cannot be yet, when the write log is full, or when the
    // connection is closed.
    int run(const Sql &sql);
    // Runs a query and makes its complete result the cached result; a refused query
    // leaves the cache empty. 0 whenever the connection is open, -1 when it is not.
    int query(const Sql &sql);
    // Runs a query and hands each row to `onRow(const StatementRow &)` as SQLite steps
    // to it, caching nothing and leaving the cached result as it was, so that reads a
    // write makes for itself never disturb a count-then-copy. `onRow` returns false
    // when it cannot take the row (out of memory), which ends the query. 1 when every
    // row was handed over, 0 when the query was refused or ended early, -1 when the
    // connection is closed.
    template <class OnRow>
    int eachRow(const Sql &sql, OnRow &&onRow);
    // A selecting call that caches nothing replaces the cached result with none.
    void dropResult() { statements_.dropResult(); }
    int rows() const { return statements_.result().rows(); }
    // The cached rows, read with a ResultTable::Reader.
    const ResultTable &result() const { return statements_.result(); }
    const char *errorText() const { return reporter_.errorText(); }
    // The row key of the last row this connection inserted.
    int64_t lastInsertKey() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

    // Commits (frame/commit.cpp).
    // The transaction statements give SQLite's result code and leave the cached result
    // alone. `busyMs` other than -1 waits at most that long for another connection's
    // lock instead of what is left of the call's busy budget.
    int begin();
    // Commits the open transaction. On success the write log is emptied; when SQLite
    // rolled the transaction back instead, its writes wait to be applied again.
    int commit(int busyMs = -1);
    // Commits everything pending, part after part when writes wait to be applied again;
    // true when nothing is left uncommitted and no write reported done was passed over
    // since the last flush (a write that no longer applies when applied again after a
    // rollback is lost, and the explicit commit after it says so). No transaction is
    // open afterwards, unless a commit of nothing but reads failed.
    bool flush(int busyMs = -1);
    // Commits and opens the next transaction (also after a rollback, in which case the
    // logged writes are applied again at once when that can be done); the commit's
    // result code. `yield`: after a commit that held the write lock, keep new writes
    // back for a moment when other connections may be waiting for the file.
    int commitAndBegin(int busyMs = -1, bool yield = false);
    // Whether a transaction is open (SQLite is not in autocommit mode).
    bool inTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }
    // Writes reported done that no commit has made durable yet.
    bool hasUncommitted() const { return !log_.empty(); }
    // Who commits: the worker, or a caller in its place.
    enum class Committer { Worker, Caller };
    // When the open transaction's writes are due to be committed by `who` (the rule of
    // frame/commit_policy.h). The first change after a quiet spell is the worker's to
    // commit at once, and a caller's only policy::kWorkerLateness later; in a stream of
    // calls the caller that finds the interval over commits, and the worker only that
    // much later: it may run at a lower priority than the callers, and holding the lock
    // while it waits for the processor would hold up every one of them. A change that
    // no other follows within policy::kLoneChange is the worker's to commit then. A
    // transaction that has only read is ended an interval after the last end. Reads
    // only atomics, so the worker may ask without the lock.
    Clock::time_point commitDue(Committer who) const;
    // Whether a caller should commit in the worker's place now: its writes are due
    // (commitDue), or a transaction that has only read is past its interval.
    bool commitOverdue(Clock::time_point now) const;
    // When the last commit of writes happened, and the last end of a transaction,
    // read-only ones included.
    Clock::time_point lastCommitTime() const { return timeOf(lastCommit_); }
    Clock::time_point lastEndTime() const { return timeOf(lastEnd_); }
    // When the last write was made.
    Clock::time_point lastChangeTime() const { return timeOf(lastChange_); }
    // When the oldest write no commit has made durable was made; the clock's epoch when
    // there is none.
    Clock::time_point uncommittedSince() const { return timeOf(uncommittedSince_); }

    // Replays (frame/replay.cpp).
    // Logged writes wait to be applied again.
    bool replayPending() const { return applied_ < log_.size(); }
    // The open transaction holds writes applied again after a rollback: it is due to be
    // committed at once.
    bool replaying() const { return replaying_.load(std::memory_order_acquire); }
    // Who asks for a rolled-back transaction's writes to be applied again: a reading
    // call, a writing call (both keep to the pauses after failures), or the worker, an
    // explicit commit or the disconnect, which always try.
    enum class Attempt { Read, Write, Always };
    // Applies the logged writes again after a rollback, at most one part of them, in a
    // new transaction; true when nothing waits to be applied any more.
    bool replay(Attempt attempt = Attempt::Always);

    // What the remembered counts and pages rest on.
    // Observes the file's state after what ran so far (frame/data_version.h).
    DataState observe() {
        assertLocked();
        return version_.observe(db_);
    }
    // Where the latest pages of this connection's listings began and ended.
    PageMemo &pages() { return pages_; }
    // The counts of this connection's latest listings.
    CountMemo &counts() { return counts_; }

    // The call's frame.
    // The lock that every use of the connection holds (the context's); members that
    // need it assert, in builds with assertions, that the calling thread holds it. Set
    // before open().
    void guardBy(const HandleLock *lock) { lock_ = lock; }
    // Failures are traced to `trace` (null: not at all) as failures of `handle`.
    void setTrace(std::unique_ptr<Trace> trace, const void *handle) {
        reporter_.setTrace(std::move(trace), handle);
    }
    // The export now running, named in the trace; set under the lock by each frame as
    // its call begins, which gives the call the whole busy budget.
    void setOperation(const char *name) {
        reporter_.setOperation(name);
        busy_.startCall();
    }
    // The time after the statement that ran last in this call, the clock read once.
    Clock::time_point now() { return busy_.now(); }
    // Work that can wait for a later try, as the commit worker's can: a wait for
    // another connection's lock ends at once while a thread waits for the handle, so
    // that the caller is not held up behind it (the caller commits in its place when
    // the commit is overdue). Until the next setOperation.
    void giveWayToCallers() { busy_.giveWay(); }
    // The statements of the current call may run as long as they take (an index built
    // over a large table, a table emptied). Until the next setOperation.
    void runUnbounded() { busy_.runUnbounded(); }

  private:
    static constexpr const char *kBegin = "begin transaction";
    static constexpr const char *kCommit = "commit transaction";
    static constexpr const char *kRollback = "rollback transaction";

    // Statements (frame/statements.cpp): a query's start and end, read row by row.
    sqlite3_stmt *startQuery(const Sql &sql);
    bool endQuery(const Sql &sql, sqlite3_stmt *statement, int rc);

    // Commits (frame/commit.cpp).
    int transaction(sqlite3_stmt *statement, int busyMs = -1);
    // Makes every commit sync the directory after it deletes its journal, so that a
    // completed commit survives a power cut.
    void setSynchronous();
    void committed(Clock::time_point started);
    void markUncommitted(Clock::time_point since);
    static Clock::time_point timeOf(const std::atomic<Clock::rep> &at) {
        return Clock::time_point(Clock::duration(at.load(std::memory_order_acquire)));
    }

    // Replays (frame/replay.cpp).
    // What applying one logged write again came to: it ran (or was passed over before,
    // or is passed over now, its transaction still open); a fault stopped it, to be
    // tried again; or it was refused and its refusal ended the transaction (another
    // program's trigger rolled it back), taking the writes applied before it along.
    enum class Applied { Ran, Fault, RolledBack };
    Applied apply(size_t index, std::vector<Value> &values);
    // Called after a statement failed: notices a transaction SQLite rolled back.
    void noticeRollback();

    // Before a commit: whether the path still names the file opened. When it does not,
    // rolls back the open transaction (traced the first time) and answers false.
    bool rollBackIfMoved();

    // Asserts that the calling thread holds the guarding lock, when there is one.
    void assertLocked() const { assert(!lock_ || lock_->heldByThisThread()); }

    sqlite3 *db_ = nullptr;
    const HandleLock *lock_ = nullptr;
    Reporter reporter_;
    BusyWait busy_;
    Statements statements_;
    DataVersion version_;
    PageMemo pages_;
    CountMemo counts_;
    StoreWatch store_;  // the identity of the file opened

    // The transaction statements belong to the connection, outside the cache, so that
    // running them never finalizes a statement a caller is using.
    sqlite3_stmt *begin_ = nullptr;
    sqlite3_stmt *commit_ = nullptr;
    sqlite3_stmt *rollback_ = nullptr;
    // Whether commits sync the directory of the journal they delete; until they do,
    // each begin() tries again.
    bool synchronousSet_ = false;
    bool open_ = false;  // a transaction we began is open, as far as we know
    CommitWatch watch_;  // what the commit being made did, as its file calls tell
    int rollbacks_ = 0;  // rollbacks since the last commit
    Clock::time_point retryNotBefore_{};
    unsigned commitsSinceYield_ = 0;
    std::atomic<Clock::rep> uncommittedSince_{0};  // when the oldest logged write was made
    std::atomic<Clock::rep> lastCommit_{0};        // the last commit of writes
    std::atomic<Clock::rep> lastEnd_{0};           // the last end of a transaction, read-only too
    std::atomic<Clock::rep> lastChange_{0};        // the last write made

    WriteLog log_;
    size_t applied_ = 0;         // writes of the log, from its first, in the open transaction
    size_t part_ = kReplayPart;  // the most writes the next part applied again holds
    std::atomic<bool> replaying_{false};  // some of them were applied again
    int replayFailures_ = 0;              // replays in a row that could not be made
    Clock::time_point replayFailedUntil_{};
    // Writes reported done whose fate the connection cannot vouch for since the last
    // flush: passed over when applied again, or in a commit that may not have landed.
    size_t doubtful_ = 0;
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
