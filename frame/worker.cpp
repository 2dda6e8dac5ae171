// The commit worker, the two transaction exports and the disconnect callback.
//
// A connected context always has a transaction open. Modifying operations mark the
// context dirty; the worker polls every 10 ms and, finding the mark, commits and
// begins the next transaction under one holding of the context lock, so that no
// caller's write falls between the two into autocommit. It also ends a transaction
// that has only read, so that an idle handle never holds the file's read lock, which
// would keep every other connection to the file from committing. A commit that fails
// (another connection holding a lock past the busy timeout) is retried at every poll.
#include <chrono>
#include <system_error>

#include "frame/context.h"

namespace drelm {

int beginTransaction(DbContext *context);
int commitTransaction(DbContext *context);

namespace {

constexpr std::chrono::milliseconds kPollInterval(10);
constexpr int kPollsPerCycle = 1000;
// A commit tried again after a failure waits only this long for the other connection's
// lock, so that the context lock is free most of the time while it persists.
constexpr int kRetryBusyMs = 20;

// One commit-and-begin. True when the commit failed and must be tried again.
bool commitCycle(DbContext *context, bool dirty, bool retrying) {
    std::lock_guard<ReentrantLock> guard(context->lock);
    DbConnection *connection = context->connection;
    if (!connection) return false;
    // A read after an explicit commit ran in autocommit mode and holds nothing.
    if (!dirty && !connection->inTransaction()) return false;
    int rc = connection->commitAndBegin(retrying ? kRetryBusyMs : -1);
    return rc != SQLITE_OK && connection->inTransaction();
}

void commitWorker(DbContext *context) {
    bool retry = false;
    while (!context->stopRequested.load()) {
        bool dirty = context->dirty.exchange(0) != 0;
        bool read = context->readPending.exchange(0) != 0;
        if (dirty || read || retry) {
            try {
                retry = commitCycle(context, dirty || retry, retry);
            } catch (...) {
                retry = true;  // out of memory: the pending changes wait for the next poll
            }
        }
        if (retry) {
            // The next attempt comes one poll later, whatever callers do meanwhile: the
            // context lock is theirs in between.
            context->wake.waitFor(kPollInterval);
            continue;
        }
        for (int poll = 0; poll < kPollsPerCycle; ++poll) {
            if (context->stopRequested.load()) return;
            if (context->dirty.load() || context->readPending.load()) break;
            context->wake.waitFor(kPollInterval);
        }
    }
}

}  // namespace

bool startWorker(DbContext *context) {
    try {
        context->worker = std::thread(commitWorker, context);
        return true;
    } catch (const std::system_error &) {
        return false;
    }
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
    return commitTransaction(h) == -1 ? -1 : 0;
}

DRELM_API int32_t kovi_SQLite_SetMsgCallback(DbContext *h, MsgCallback cb, void *userData) {
    if (!h || !cb) return -1;
    std::lock_guard<std::mutex> guard(h->callbackLock);
    h->callback = cb;
    h->userData = userData;
    return 0;
}

}  // extern "C"
