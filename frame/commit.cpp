// Committing: the transaction statements, a commit and what a failed one comes to, the
// flush of everything pending, when a commit is due (the rule of frame/commit_policy.h),
// what every call does on its way out (commitIfOverdue, tellWorker), and the commit
// worker's cycle (its thread loop is frame/worker.cpp).
#include <algorithm>

#include "frame/commit_policy.h"
#include "frame/connection.h"
#include "frame/context.h"
#include "frame/platform.h"

namespace drelm {

Clock::duration policy::backoff(int failures) {
    auto pause = kCommitInterval * (1 << std::min(std::max(failures, 1) - 1, 7));
    return std::min<Clock::duration>(pause, kLongestPause);
}

int DbConnection::transaction(sqlite3_stmt *statement, int busyMs) {
    if (!db_) return SQLITE_MISUSE;
    assert(statement);
    busy_.boundNextWait(busyMs);
    if (statement == rollback_) version_.ownChange();
    const bool commits = statement == commit_;
    // The version last observed is still the file's when it was observed under this
    // transaction's lock: the commit's new version is then this connection's own.
    const bool held = commits && version_.heldBeforeCommit(db_);
    busy_.startRun();
    if (commits) watch_.arm();
    int rc = sqlite3_step(statement);
    if (commits) watch_.disarm();
    if (!inTransaction()) version_.transactionEnded(db_, held && rc == SQLITE_DONE);
    busy_.boundNextWait(-1);
    if (rc != SQLITE_DONE)
        reporter_.fail(db_, commits ? "commit-failed" : "refused", sqlite3_sql(statement));
    sqlite3_reset(statement);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void DbConnection::setSynchronous() {
    // A commit ends when the journal is deleted, and a deletion survives a power cut
    // only once its directory is synced: at FULL a cut can bring back the journal of a
    // completed commit, and the next reader rolls the commit back. EXTRA syncs the
    // directory after the deletion. It is a setting of the connection, nothing in the
    // file. The pragma reads the schema, so on a file that cannot be read yet it fails
    // and is tried again before each transaction until it works.
    busy_.startRun();
    synchronousSet_ =
        sqlite3_exec(db_, "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// `started` is when the commit began: commits are paced from start to start, so that a
// slow commit does not push the next one further off.
void DbConnection::committed(Clock::time_point started) {
    // What the transaction held is durable; writes still waiting to be applied again
    // (a part at a time) stay logged. The end of a transaction that wrote nothing
    // paces the ends of read-only transactions, not the commits of writes.
    const bool wrote = applied_ > 0;
    log_.dropFirst(applied_);
    // Each part that commits lets the next be twice as large again.
    if (replaying()) part_ = std::min(kReplayPart, part_ * 2);
    applied_ = 0;
    replaying_.store(false, std::memory_order_release);
    uncommittedSince_.store(log_.empty() ? 0 : started.time_since_epoch().count(),
                            std::memory_order_release);
    rollbacks_ = 0;
    open_ = false;
    lastEnd_.store(started.time_since_epoch().count(), std::memory_order_release);
    if (wrote) lastCommit_.store(started.time_since_epoch().count(), std::memory_order_release);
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
    if (!rollBackIfMoved()) return log_.empty() ? SQLITE_OK : SQLITE_READONLY_DBMOVED;
    Clock::time_point started = Clock::now();
    if (!inTransaction()) {
        // Nothing of what waits to be applied again is in the file yet.
        if (replayPending()) return SQLITE_ABORT;
        // Nothing is open: whatever ran since the last commit committed by itself.
        committed(started);
        return SQLITE_OK;
    }
    int rc = transaction(commit_, busyMs);
    if (rc == SQLITE_OK) {
        committed(started);
        return rc;
    }
    // Still open (another connection holds the file) or ended: either way a caller
    // does not try again before the worker has had its turn. An ended commit may have
    // landed all the same; its file calls tell.
    retryNotBefore_ = Clock::now() + policy::kCommitInterval;
    if (!inTransaction()) {
        const CommitWatch::Verdict verdict = watch_.verdict();
        if (verdict != CommitWatch::Verdict::NotLanded) {
            version_.ownChange();
            if (verdict == CommitWatch::Verdict::Landed) {
                reporter_.note("landed", rc,
                               "a commit reported failed is in the file: not applied again");
            } else {
                doubtful_ += applied_;
                reporter_.note("commit-unsure", rc,
                               "a commit reported failed may or may not be in the file: its "
                               "writes are not applied again, and the next explicit commit "
                               "fails");
            }
            committed(started);
            return SQLITE_OK;
        }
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
        if (commit(busyMs) != SQLITE_OK && hasUncommitted()) return false;
        if (!hasUncommitted()) break;
    }
    const bool doubtful = doubtful_ > 0;
    doubtful_ = 0;
    return !doubtful;
}

int DbConnection::commitAndBegin(int busyMs, bool yield) {
    assertLocked();
    const bool wrote = sqlite3_txn_state(db_, nullptr) == SQLITE_TXN_WRITE;
    int rc = commit(busyMs);
    if (rc == SQLITE_OK && yield && wrote) {
        Clock::time_point now = Clock::now();
        if (now - busy_.contendedAt() < policy::kContentionMemory ||
            ++commitsSinceYield_ >= policy::kYieldEvery) {
            commitsSinceYield_ = 0;
            sleepFor(policy::kYield);
        }
    }
    if (rc == SQLITE_OK || !inTransaction()) begin();
    if (replayPending()) replay();
    return rc;
}

bool DbConnection::commitOverdue(Clock::time_point now) const {
    // Nothing applied of what waits: nothing to commit yet.
    if ((replayPending() && !replaying()) || now < retryNotBefore_) return false;
    if (log_.empty()) {
        // A transaction that has only read holds the file's read lock, which keeps
        // every other connection from committing: it is ended on the same schedule.
        return sqlite3_txn_state(db_, nullptr) == SQLITE_TXN_READ &&
               now >= lastEndTime() + policy::kCommitInterval;
    }
    return now >= commitDue(Committer::Caller);
}

Clock::time_point DbConnection::commitDue(Committer who) const {
    // A part applied again is committed as soon as it is there, so that the writes
    // waiting behind it follow.
    if (replaying()) return Clock::time_point();
    const Clock::time_point since = uncommittedSince();
    const bool worker = who == Committer::Worker;
    if (since == Clock::time_point())
        return lastEndTime() + policy::kCommitInterval +
               (worker ? Clock::duration(policy::kWorkerLateness) : Clock::duration(0));
    const Clock::time_point interval = lastCommitTime() + policy::kCommitInterval;
    const bool quietSpell = since >= interval;
    const Clock::time_point first = quietSpell ? since : interval;
    // The worker goes first after a quiet spell, a caller in a stream.
    if (worker != quietSpell) {
        // No caller comes after a lone change: the worker does not wait for one.
        const Clock::time_point late = first + policy::kWorkerLateness;
        return worker ? std::min(late, lastChangeTime() + policy::kLoneChange) : late;
    }
    return first;
}

void commitIfOverdue(DbConnection &connection, bool modified) noexcept {
    try {
        if (connection.commitOverdue(connection.now()))
            connection.commitAndBegin(policy::kCallerBusyMs, true);
        else if (modified && !connection.inTransaction() && !connection.replayPending())
            connection.begin();
    } catch (...) {
        // The worker commits, or begins, instead.
    }
}

void tellWorker(DbContext *context, Activity activity) noexcept {
    const bool modified = activity == Activity::Wrote;
    std::atomic<int32_t> &flag = modified ? context->dirty : context->readPending;
    std::atomic<int32_t> &other = modified ? context->readPending : context->dirty;
    // Only the first mark after the worker's last cycle needs to wake it; later ones
    // find it already on its way. A flag still set needs no write: the worker clears
    // it before it takes the lock, so a cycle that has not cleared it yet comes after
    // this operation and sees what it did.
    if (flag.load() != 0) return;
    // A write wakes the worker even while a read's mark is set: the worker ends a
    // read-only transaction only after an interval, and the first write after a quiet
    // spell is due at once.
    if (flag.exchange(1) == 0 && (modified || other.load() == 0)) context->wake.set();
}

// One commit-and-begin. A caller may have made the commit while the worker waited for
// the lock: the worker then commits nothing and waits for the next one to fall due, so
// that the writes after that caller's commit are not committed a moment later on
// their own.
Cycle commitCycle(DbContext *context, bool retrying) {
    std::lock_guard<HandleLock> guard(context->lock);
    DbConnection *connection = context->connection;
    if (!connection) return Cycle::Done;
    if (!retrying && !connection->replayPending() && connection->inTransaction() &&
        Clock::now() < connection->commitDue(DbConnection::Committer::Worker))
        return Cycle::NotDue;
    connection->setOperation("commit worker");
    connection->giveWayToCallers();
    // Applies the next part of what waits to be applied again, if anything does.
    connection->replay();
    if (connection->inTransaction()) {
        int rc = connection->commitAndBegin(policy::kWorkerBusyMs, true);
        if ((rc & 0xff) == SQLITE_BUSY) return Cycle::Busy;
        if (rc != SQLITE_OK) return Cycle::Retry;
        if (connection->replaying()) {
            // The next part is applied: it is committed next, at once.
            context->dirty.store(1);
            return Cycle::Done;
        }
        if (connection->hasUncommitted()) return Cycle::Retry;
    } else if (connection->replayPending()) {
        return Cycle::Retry;
    }
    return Cycle::Done;
}

}  // namespace drelm
