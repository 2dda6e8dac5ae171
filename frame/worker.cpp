// The commit worker: the thread each connected context runs (its cycle is
// commitCycle, frame/commit.cpp).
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

#include "frame/commit_policy.h"
#include "frame/context.h"

namespace drelm {

namespace {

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
        // While another connection keeps the file, one interval between tries, so that
        // callers woken on a loaded machine have the context lock in between; after a
        // fault, ever further apart.
        retryAt = Clock::now() + (cycle == Cycle::Busy ? Clock::duration(policy::kCommitInterval)
                                                       : policy::backoff(failures));
    }
}

}  // namespace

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
