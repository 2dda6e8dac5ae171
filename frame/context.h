// The context behind a handle, and the frame every table export shares: take the
// context lock, refuse a disconnected context, run one operation under the export's
// name, release the lock and, for a modifying operation, mark the context dirty for
// the commit worker. No exception leaves an export: a failure is a result code.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "DrelmSQLite.h"
#include "frame/connection.h"
#include "frame/platform.h"

struct DbContext {
    drelm::ReentrantLock lock;                  // serialises all work on the connection
    drelm::DbConnection *connection = nullptr;  // null once disconnected
    bool disconnecting = false;                 // a disconnect is under way (under the lock)

    std::atomic<int32_t> dirty{0};          // a modification may be uncommitted
    std::atomic<int32_t> readPending{0};    // an operation may have left a read lock
    std::atomic<int32_t> stopRequested{0};  // the worker is asked to end
    drelm::AutoResetEvent wake;             // cuts the worker's poll short on a stop
    std::thread worker;

    std::mutex callbackLock;  // the callback and its user data change together
    MsgCallback callback = nullptr;
    void *userData = nullptr;

    DbContext *nextContext = nullptr;  // every context ever connected stays reachable

    // The export whose operation is running, under the lock; null between operations.
    const char *currentExport = nullptr;
};

namespace drelm {

// Starts the commit worker of a newly connected context (frame/worker.cpp).
bool startWorker(DbContext *context);
// Asks the worker to end and waits for it.
void stopWorker(DbContext *context);

// The frame around an operation on a connected context: the operation runs under the
// lock, named by the export that asked for it (its __func__), and its result is the
// export's; -1 for a null or disconnected context.
template <class Operation>
int32_t withConnection(DbContext *context, const char *exportName, Operation &&operation) noexcept {
    if (!context) return -1;
    int32_t result = -1;
    try {
        std::lock_guard<ReentrantLock> guard(context->lock);
        if (!context->connection) return -1;
        context->currentExport = exportName;
        try {
            result = operation(*context->connection);
        } catch (...) {
            result = -1;
        }
        context->currentExport = nullptr;
    } catch (...) {
        result = -1;
    }
    // Whatever ran may have left the open transaction holding a read lock on the file;
    // the worker ends such a transaction so that other connections can commit.
    context->readPending.store(1, std::memory_order_relaxed);
    return result;
}

// The same for an operation that modifies the database: once it has run on a
// connected context the context is marked dirty, whatever the statement's outcome.
template <class Operation>
int32_t modifying(DbContext *context, const char *exportName, Operation &&operation) noexcept {
    if (!context) return -1;
    bool ran = false;
    int32_t result = withConnection(context, exportName, [&](DbConnection &connection) {
        ran = true;
        return operation(connection);
    });
    if (ran) context->dirty.store(1, std::memory_order_release);
    return result;
}

}  // namespace drelm
