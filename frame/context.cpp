// Connecting and disconnecting a context, the transaction exports, the disconnect
// callback, and what every operation does on its way out (settleAfter, scheduleCommit).
//
// A context is created by every successful connect and never released: after the
// disconnect its handle stays safe to pass, and every table operation on it finds no
// connection and returns -1. Contexts are kept on a list so that they stay reachable.
#include "frame/context.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "frame/commit_policy.h"
#include "frame/recovery_at_connect.h"

namespace {

drelm::ReentrantLock registryLock;
DbContext *registry = nullptr;

void remember(DbContext *context) {
    std::lock_guard<drelm::ReentrantLock> guard(registryLock);
    context->nextContext = registry;
    registry = context;
}

// The process's current directory as it was when its first connect began, read once
// before that connect changes it (every connect reads it before its own change, and
// no other code changes the directory): the caller's directory, in which a relative
// trace name is taken. Empty when it could not be read. Read under the registry lock
// rather than as a function's static, whose guard would make the C++ runtime keep a
// kernel handle for every load of the DLL.
std::string firstDirectory;
bool firstDirectoryRead = false;

const std::string &callerDirectory() {
    std::lock_guard<drelm::ReentrantLock> guard(registryLock);
    if (!firstDirectoryRead) {
        firstDirectory = drelm::currentDirectory();
        firstDirectoryRead = true;
    }
    return firstDirectory;
}

}  // namespace

namespace drelm {

void settleAfter(DbConnection &connection, bool modified) noexcept {
    try {
        if (connection.commitOverdue(Clock::now()))
            connection.commitAndBegin(policy::kCallerBusyMs, true);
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
    std::lock_guard<HandleLock> guard(context->lock);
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
        std::lock_guard<HandleLock> guard(context->lock);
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

}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_Connect(const char *path, DbContext **out) {
    if (!path || !out) return -1;
    DbContext *context = new (std::nothrow) DbContext();
    if (!context) return -1;
    bool connected = false;
    try {
        std::lock_guard<HandleLock> guard(context->lock);
        context->connection = new DbConnection();
        context->connection->guardBy(&context->lock);
        // A relative path names a file beside the executable, whatever the process's
        // current directory was. The file is opened by the joined path, since the
        // directory change can fail (a path too long for it); the change, where it
        // works, stays in force for the whole process.
        const std::string &caller = callerDirectory();
        const std::string directory = executableDirectory();
        setCurrentDirectory(directory);
        // Names that SQLite reads itself (a temporary or in-memory database, a URI)
        // go to it as given.
        const bool named = path[0] != '\0' && std::strcmp(path, ":memory:") != 0 &&
                           std::strncmp(path, "file:", 5) != 0;
        const std::string file = !named || isAbsolutePath(path) ? path : joinPath(directory, path);
        std::unique_ptr<Trace> trace = Trace::fromEnvironment(caller);
        // A damaged file is recovered before it is opened, when no other handle has it.
        if (named) {
            context->claim.share(file);
            recoverIfDamaged(file, context->claim, trace.get(), context);
        }
        if (context->connection->open(file.c_str())) {
            if (named) context->claim.opened(file);
            context->connection->setTrace(std::move(trace), context);
            context->connection->setOperation(__func__);
            context->connection->begin();
            connected = true;
        }
    } catch (...) {
        connected = false;
    }
    if (connected && !startWorker(context)) connected = false;
    if (!connected) {
        delete context->connection;
        delete context;
        return -1;
    }
    remember(context);
    *out = context;
    return 0;
}

DRELM_API int32_t kovi_SQLite_DisConnect(DbContext *h) {
    if (!h) return -1;
    int32_t result = 0;
    {
        std::lock_guard<HandleLock> guard(h->lock);
        if (!h->connection || h->disconnecting) return 0;
        h->disconnecting = true;
    }
    // The worker goes first, so that nothing it does can fall after the final commit;
    // the lock is free while we wait, since the worker may need it to finish a commit.
    stopWorker(h);
    {
        std::lock_guard<HandleLock> guard(h->lock);
        // Every change made before this point is in the open transaction (or already
        // committed, or logged to be applied again); the commit waits out another
        // connection's lock up to the busy timeout. What it cannot commit is lost with
        // the close, and the result says so.
        DbConnection *connection = h->connection;
        connection->setOperation(__func__);
        try {
            if (!connection->flush()) result = -1;
        } catch (...) {
            result = -1;  // out of memory: what was pending is lost with the close
        }
        delete connection;  // finalizes the statements and closes the file
        h->connection = nullptr;
        h->claim.release();
        h->dirty.store(0);
    }
    MsgCallback callback;
    void *userData;
    {
        std::lock_guard<ReentrantLock> guard(h->callbackLock);
        callback = h->callback;
        userData = h->userData;
    }
    if (callback) callback(h, -1, 0, 0, userData);
    return result;
}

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

DRELM_API int32_t kovi_SQLite_Initialize(void) {
    return 0;
}

DRELM_API int32_t kovi_SQLite_UnInitialize(void) {
    return 0;
}

}  // extern "C"
