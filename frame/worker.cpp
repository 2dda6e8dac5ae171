// The commit worker, the two transaction exports and the disconnect callback.
//
// A connected context always has a transaction open. Operations tell the worker when
// the transaction has written or read; the worker then commits and begins the next
// transaction under one holding of the context lock, so that no caller's write falls
// between the two into autocommit. The first change after a quiet spell is committed
// at once and a stream of changes once per commit interval; a transaction that has
// only read is ended within an interval too, so that an idle handle never holds the
// file's read lock, which would keep every other connection from committing. With
// nothing to do the worker sleeps until an operation wakes it.
//
// A commit that fails is tried again, sooner while another connection holds the file,
// later while the disk stays full; the writes it held stay logged on the connection
// and are applied again as often as it takes. Callers never wait for the worker: one
// that finds a commit overdue (the worker kept out of the lock) commits itself.
#include <algorithm>
#include <chrono>
#include <system_error>

#include "frame/context.h"

namespace drelm {

namespace {

// The worker's commit waits only this long for another connection's lock (long enough
// for the other handles' read-only transactions, ended within an interval, to let go),
// and while that connection keeps the file it tries again one interval later, as often
// as it takes: callers run between the attempts instead of waiting out the whole busy
// timeout behind it. The pause is short, since the failed commit keeps other
// connections from starting to read meanwhile, but long enough for callers woken on a
// loaded machine to have the context lock before the next attempt.
constexpr int kWorkerBusyMs = 50;
constexpr std::chrono::milliseconds kBusyRetryPause = DbConnection::kCommitInterval;
// A commit made by a caller in the worker's place waits no longer than this for other
// connections: the worker tries again.
constexpr int kCallerBusyMs = 2;
// Retries come after one interval, then ever further apart up to this.
constexpr std::chrono::milliseconds kLongestRetryPause{1000};

enum class Cycle { Done, Retry, Busy, NotDue };

// One commit-and-begin. A caller may have made
// the commit while the worker waited for the lock: the worker then commits nothing
// and waits for the next one to fall due, so that the writes after that caller's
// commit are not committed a moment later on their own.
Cycle commitCycle(DbContext *context, bool retrying) {
    std::lock_guard<ReentrantLock> guard(context->lock);
    DbConnection *connection = context->connection;
    if (!connection) return Cycle::Done;
    if (!retrying && !connection->replayPending() && connection->inTransaction() &&
        Clock::now() < connection->commitDue(DbConnection::Committer::Worker))
        return Cycle::NotDue;
    connection->setOperation("commit worker");
    // Applies the next part of what waits to be applied again, if anything does.
    connection->restore();
    if (connection->inTransaction()) {
        int rc = connection->commitAndBegin(kWorkerBusyMs, true);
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

void commitWorker(void *argument) {
    DbContext *context = static_cast<DbContext *>(argument);
    // The connection outlives the worker: the disconnect stops the worker first.
    const DbConnection &connection = *context->connection;
    int failures = 0;
    Clock::time_point retryAt{};
    while (!context->stopRequested.load()) {
        const bool work = context->dirty.load() || context->readPending.load();
        if (!work && failures == 0) {
            context->wake.wait();
            continue;
        }
        Clock::time_point due =
            failures ? retryAt : connection.commitDue(DbConnection::Committer::Worker);
        Clock::time_point now = Clock::now();
        if (now < due) {
            // A stop, or a first change after a quiet spell, ends the wait early.
            context->wake.waitFor(std::chrono::duration_cast<std::chrono::milliseconds>(due - now) +
                                  std::chrono::milliseconds(1));
            continue;
        }
        const bool dirty = context->dirty.exchange(0) != 0;
        const bool read = context->readPending.exchange(0) != 0;
        Cycle cycle = Cycle::Retry;
        try {
            cycle = commitCycle(context, failures > 0);
        } catch (...) {
            cycle = Cycle::Retry;  // out of memory: the pending changes wait for the next try
        }
        if (cycle == Cycle::NotDue) {
            // What the flags said is still to do.
            if (dirty) context->dirty.store(1);
            if (read) context->readPending.store(1);
            continue;
        }
        if (cycle == Cycle::Done) {
            failures = 0;
            continue;
        }
        ++failures;
        auto pause = cycle == Cycle::Busy
                         ? kBusyRetryPause
                         : DbConnection::kCommitInterval * (1 << std::min(failures - 1, 7));
        retryAt = Clock::now() + std::min<Clock::duration>(pause, kLongestRetryPause);
    }
}

}  // namespace

void settleAfter(DbConnection &connection, bool modified) noexcept {
    try {
        if (connection.commitOverdue(Clock::now()))
            connection.commitAndBegin(kCallerBusyMs, true);
        else if (modified && !connection.inTransaction() && !connection.replayPending())
            connection.begin();
    } catch (...) {
        // The worker commits, or begins, instead.
    }
}

void scheduleCommit(DbContext *context, bool modified) noexcept {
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

// The begin operation: -1 for a disconnected context, otherwise SQLite's result code
// (the export reports 0 whatever SQLite said).
int beginTransaction(DbContext *context) {
    std::lock_guard<ReentrantLock> guard(context->lock);
    if (!context->connection) return -1;
    context->connection->setOperation("kovi_SQLite_BeginTransaction");
    // The handle keeps a transaction open: SQLite would refuse a second BEGIN.
    if (context->connection->inTransaction()) return SQLITE_OK;
    try {
        return context->connection->begin();
    } catch (...) {
        return SQLITE_NOMEM;  // no memory to trace the refusal: nothing was begun
    }
}

// The explicit commit: 0 when everything written so far is durable (also when nothing
// was open), -1 when the commit failed or a disconnected context has nothing to
// commit. What a failed commit held stays pending for the worker.
int endTransaction(DbContext *context) {
    int result;
    {
        std::lock_guard<ReentrantLock> guard(context->lock);
        DbConnection *connection = context->connection;
        if (!connection) return -1;
        connection->setOperation("kovi_SQLite_EndTransaction");
        try {
            result = connection->flush() ? 0 : -1;
        } catch (...) {
            result = -1;  // out of memory: what was pending stays pending for the worker
        }
    }
    if (result != 0) scheduleCommit(context, true);
    return result;
}

bool startWorker(DbContext *context) {
    return context->worker.start(commitWorker, context);
}

void stopWorker(DbContext *context) {
    if (!context->worker.joinable()) return;
    context->stopRequested.store(1);
    context->wake.set();
    context->worker.join();
    context->stopRequested.store(0);
}

}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_BeginTransaction(DbContext *h) {
    if (!h) return -1;
    return beginTransaction(h) == -1 ? -1 : 0;
}

DRELM_API int32_t kovi_SQLite_EndTransaction(DbContext *h) {
    if (!h) return -1;
    return endTransaction(h);
}

DRELM_API int32_t kovi_SQLite_SetMsgCallback(DbContext *h, MsgCallback cb, void *userData) {
    if (!h || !cb) return -1;
    std::lock_guard<ReentrantLock> guard(h->callbackLock);
    h->callback = cb;
    h->userData = userData;
    return 0;
}

}  // extern "C"
