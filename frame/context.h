// The context behind a handle, and the frame every table export shares: take the
// context lock, refuse a disconnected context, run one operation under the export's
// name, release the lock and, for a modifying operation, mark the context dirty for
// the commit worker. No exception leaves an export: a failure is a result code.
#pragma once

#include <atomic>
#include <mutex>

#include "DrelmSQLite.h"
#include "frame/connection.h"
#include "frame/handle_lock.h"
#include "frame/platform.h"
#include "frame/store_claim.h"

struct DbContext {
    drelm::HandleLock lock;                     // serialises all work on the connection
    drelm::DbConnection *connection = nullptr;  // null once disconnected
    drelm::StoreClaim claim;                    // on the file, while connected
    bool disconnecting = false;                 // a disconnect is under way (under the lock)
    uint64_t disconnectingThread = 0;           // the thread running it (under the lock)
    drelm::AutoResetEvent disconnected;         // set as a disconnect ends

    std::atomic<int32_t> dirty{0};          // a modification may be uncommitted
    std::atomic<int32_t> readPending{0};    // an operation may have left a read lock
    std::atomic<int32_t> stopRequested{0};  // the worker is asked to end
    drelm::AutoResetEvent wake;             // wakes the worker: work to do, or a stop
    drelm::Thread worker;

    drelm::ReentrantLock callbackLock;  // the callback and its user data change together
    MsgCallback callback = nullptr;
    void *userData = nullptr;

    DbContext *nextContext = nullptr;  // every context ever connected stays reachable
};

namespace drelm {

// Starts the commit worker of a newly connected context (frame/worker.cpp).
bool startWorker(DbContext *context);
// Asks the worker to end and waits for it.
void stopWorker(DbContext *context);
// Under the lock, after an operation: commits in the worker's place when the worker is
// late (a caller looping on the lock can keep it out), and after a write made in
// autocommit mode (an explicit commit ended the transaction) opens the next
// transaction, so that later writes share commits again.
void commitIfOverdue(DbConnection &connection, bool modified) noexcept;
// What an operation did to the open transaction.
enum class Activity { Read, Wrote };
// After the lock is released: tells the worker that the open transaction has written
// or may have read, waking it if it was idle.
void tellWorker(DbContext *context, Activity activity) noexcept;
// What one cycle of the worker came to: nothing left to do, a commit to try again
// after a pause (Retry) or an interval later (Busy: another connection holds the
// file), or no commit due yet.
enum class Cycle { Done, Retry, Busy, NotDue };
// One cycle of the worker (frame/commit.cpp): commits and begins the next transaction
// when a commit is due, or `retrying` after a failure.
Cycle commitCycle(DbContext *context, bool retrying);

// The frame around an operation on a connected context: the operation runs under the
// lock, named by the export that asked for it (its __func__, which the failure trace
// shows), and its result is the export's; -1 for a null or disconnected context. An
// operation that modifies the database marks the context dirty once it has run,
// whatever the statement's outcome.
template <class Operation>
int32_t runOperation(DbContext *context, const char *exportName, bool modifies,
                     Operation &&operation) noexcept {
    if (!context) return -1;
    int32_t result = -1;
    bool ran = false;
    bool open = false;  // a transaction is open after the operation
    try {
        std::lock_guard<HandleLock> guard(context->lock);
        DbConnection *connection = context->connection;
        if (!connection) return -1;
        ran = true;
        connection->setOperation(exportName);
        try {
            result = operation(*connection);
        } catch (...) {
            result = -1;
        }
        commitIfOverdue(*connection, modifies);
        open = connection->inTransaction();
    } catch (...) {
        result = -1;
    }
    // Whatever ran may have left the open transaction holding a read lock on the file;
    // the worker ends such a transaction so that other connections can commit. An
    // operation that left no transaction open held the file only while it ran, and the
    // worker has nothing to end.
    if (ran && (modifies || open)) tellWorker(context, modifies ? Activity::Wrote : Activity::Read);
    return result;
}

template <class Operation>
int32_t withConnection(DbContext *context, const char *exportName, Operation &&operation) noexcept {
    return runOperation(context, exportName, false, operation);
}

template <class Operation>
int32_t modifying(DbContext *context, const char *exportName, Operation &&operation) noexcept {
    return runOperation(context, exportName, true, operation);
}

}  // namespace drelm
