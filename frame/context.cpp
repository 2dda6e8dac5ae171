// Connecting and disconnecting a context, the transaction exports and the disconnect
// callback.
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
    if (result != 0) tellWorker(context, Activity::Wrote);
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
        // go to it as given; an absolute path as given but for its length.
        const bool named = path[0] != '\0' && std::strcmp(path, ":memory:") != 0 &&
                           std::strncmp(path, "file:", 5) != 0;
        const std::string file = !named                 ? std::string(path)
                                 : isAbsolutePath(path) ? unlimitedPath(path)
                                                        : joinPath(directory, path);
        std::unique_ptr<Trace> trace = Trace::fromEnvironment(caller);
        // A damaged file is recovered before it is opened, when no other handle has it
        // (a path the open refuses is left to it).
        const bool claimed = named && !pathRefusal(file.c_str());
        if (claimed) {
            context->claim.share(file);
            recoverIfDamaged(file, context->claim, trace.get(), context);
        }
        // The trace first, so that a path the open refuses is traced too; one busy
        // budget for the whole connect: the open's wait for a file another connection
        // holds counts against the begin's.
        context->connection->setTrace(std::move(trace), context);
        context->connection->setOperation(__func__);
        if (context->connection->open(file.c_str())) {
            if (claimed) context->claim.opened(file);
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
    bool another = false;  // another thread's disconnect is under way
    {
        std::lock_guard<HandleLock> guard(h->lock);
        if (h->disconnecting) {
            // From the callback, on the disconnecting thread: the connection is gone.
            if (h->disconnectingThread == currentThreadId()) return 0;
            another = true;
        } else {
            if (!h->connection) return 0;
            h->disconnecting = true;
            h->disconnectingThread = currentThreadId();
        }
    }
    if (another) {
        // A further disconnect returns once the first has finished (its commit, the
        // close and the callback done), and passes the wake-up on to any other.
        h->disconnected.wait();
        h->disconnected.set();
        return 0;
    }
    int32_t result = 0;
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
    {
        std::lock_guard<HandleLock> guard(h->lock);
        h->disconnecting = false;
    }
    h->disconnected.set();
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
