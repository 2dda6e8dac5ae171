// The failing VFS and allocators. The VFS forwards every call to the default VFS it
// wraps; the calls a plan covers are counted and may fail instead of being forwarded.
// State is in atomics: the library's worker thread makes calls while the workload's
// thread does.
#include "injection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "vfs_passthrough.h"

#if defined(__SANITIZE_ADDRESS__)
#define DRELM_STACK_TRACE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRELM_STACK_TRACE 1
#endif
#endif
#ifdef DRELM_STACK_TRACE
#include <sanitizer/common_interface_defs.h>
#endif

namespace faults {
namespace {

// Also the switch that publishes a plan: arm() stores None first and the real target last with
// release order, and injects() reads it with acquire order, so a thread that sees the target also
// sees the other plan fields.
std::atomic<Target> planTarget{Target::None};
std::atomic<int64_t> planN{0};
std::atomic<Persistence> planPersistence{Persistence::Once};
std::atomic<IoError> planIoError{IoError::IoErr};
// Only the pointer is kept, so the text must outlive the plan. It is compared by content.
std::atomic<const char *> planFile{nullptr};
std::atomic<bool> lifted{false};
std::atomic<int64_t> calls{0};
std::atomic<int64_t> fired{0};
std::atomic<uint64_t> releases{0};
std::mutex hookLock;
// Guarded by hookLock. fileUnlock swaps it out before running it, which is what makes it run once.
std::function<void()> releaseHook;
// A bare pointer, also copied into firstRecord, so step names must stay valid until the last read
// of them, firstFired() included.
std::atomic<const char *> currentStep{"(none)"};
std::atomic<std::thread::id> callerThread{};

// The first failure, written once by whichever thread injects it. Plain pointers to
// static texts, so that recording it allocates nothing (it may happen inside an
// allocator).
std::mutex firstLock;
// Filled from firstRecord by firstFired(). Its strings may allocate, so injects() leaves it alone.
Fired first;
struct FirstRecord {
    int64_t index;
    const char *call;
    const char *file;
    bool onCaller;
    const char *step;
} firstRecord;

// Per thread, and a depth rather than a flag, so enter/leave pairs may nest. The worker needs no
// mark: its thread id already differs from callerThread.
thread_local int libraryDepth = 0;

// DRELM_FAULT_TRACE=1 prints every counted call, and in a sanitised build the stack of
// each one that fails, to follow one run by hand.
const bool tracing = [] {
    const char *text = std::getenv("DRELM_FAULT_TRACE");
    return text && text[0] == '1';
}();

// Whether this counted call fails; counts it when the plan covers `target`.
bool injects(Target target, const char *call, const char *file) {
    // Calls of another target leave before the count, so an index numbers calls of the planned
    // target alone.
    if (planTarget.load(std::memory_order_acquire) != target) return false;
    const char *only = planFile.load();
    // Filtered before the count too: calls on other kinds of file use up no index. The allocators
    // pass an empty file text, so a plan for them must leave its file null, or nothing matches.
    if (only && std::strcmp(only, file) != 0) return false;
    // fetch_add gives the old value, so the first call gets index 1, and two threads calling at
    // once get different indices.
    int64_t index = calls.fetch_add(1) + 1;
    if (lifted.load()) return false;
    int64_t n = planN.load();
    // With n = 3, Once fails call 3 alone, while FromN fails 3, 4, 5 and on. With n = 0, Once
    // never fires, since indices start at 1, and FromN fails from the first call.
    bool fails = planPersistence.load() == Persistence::Once ? index == n : index >= n;
    if (tracing)
        std::fprintf(stderr, "%lld %s %s %s %s%s\n", static_cast<long long>(index), call, file,
                     std::this_thread::get_id() == callerThread.load() ? "caller" : "worker",
                     currentStep.load(), fails ? " FAILS" : "");
#ifdef DRELM_STACK_TRACE
    if (tracing && fails) __sanitizer_print_stack_trace();
#endif
    if (!fails) return false;
    // Just one thread sees fired go from 0 to 1, and that one writes the record. arm() resets
    // fired, so the next plan's first failure overwrites it.
    if (fired.fetch_add(1) == 0) {
        std::lock_guard<std::mutex> guard(firstLock);
        firstRecord = {index, call, file, std::this_thread::get_id() == callerThread.load(),
                       currentStep.load()};
    }
    return true;
}

// ---- The VFS ----

sqlite3_vfs *base = nullptr;
sqlite3_vfs wrapper;
// Indexed by iVersion, 1 to 3; entry 0 is not filled.
sqlite3_io_methods methodsByVersion[4];

// SQLite allocates wrapper.szOsFile bytes for each open file: this struct, then directly behind it
// the wrapped VFS's own file object, which `real` points to.
struct File {
    sqlite3_file file;  // first, as SQLite sees it
    sqlite3_file *real;
    const char *kind;
    bool mainDb;
};

File *asFile(sqlite3_file *f) {
    return reinterpret_cast<File *>(f);
}

// These texts are what Plan::file is compared with, and where kindOfName reports the same kind it
// must use the same word.
const char *kindOfOpen(int flags) {
    if (flags & SQLITE_OPEN_MAIN_DB) return "main";
    if (flags & SQLITE_OPEN_MAIN_JOURNAL) return "journal";
    if (flags & SQLITE_OPEN_SUBJOURNAL) return "statement journal";
    if (flags & SQLITE_OPEN_TEMP_JOURNAL) return "temporary journal";
    if (flags & SQLITE_OPEN_TEMP_DB) return "temporary database";
    if (flags & SQLITE_OPEN_SUPER_JOURNAL) return "super journal";
    if (flags & SQLITE_OPEN_WAL) return "wal";
    return "other";
}

// Deletes and access checks come with a path and no open flags, so the suffix decides:
// "a.db-journal" is "journal", "a.db-wal" is "wal", and every other name counts as "main".
const char *kindOfName(const char *name) {
    if (!name) return "other";
    size_t length = std::strlen(name);
    auto endsWith = [&](const char *tail) {
        size_t t = std::strlen(tail);
        // The length test comes first, so that a name shorter than the tail is not indexed before
        // its start.
        return length >= t && std::strcmp(name + length - t, tail) == 0;
    };
    if (endsWith("-journal")) return "journal";
    if (endsWith("-wal")) return "wal";
    return "main";
}

// The code a failing call of each kind returns under IoError::IoErr.
int ioerrCode(Io call) {
    switch (call) {
        case Io::Open:
            return SQLITE_CANTOPEN;
        case Io::Delete:
            return SQLITE_IOERR_DELETE;
        case Io::Access:
            return SQLITE_IOERR_ACCESS;
        case Io::Read:
            return SQLITE_IOERR_READ;
        case Io::Write:
            return SQLITE_IOERR_WRITE;
        case Io::Truncate:
            return SQLITE_IOERR_TRUNCATE;
        case Io::Sync:
            return SQLITE_IOERR_FSYNC;
        case Io::FileSize:
            return SQLITE_IOERR_FSTAT;
        case Io::Lock:
            return SQLITE_IOERR_LOCK;
        case Io::CheckReservedLock:
            return SQLITE_IOERR_CHECKRESERVEDLOCK;
        case Io::Unlock:
            return SQLITE_IOERR_UNLOCK;
    }
    return SQLITE_IOERR;
}

// 0, or the code the call fails with. The calls that are made and reported failed
// are judged where they are made (vfsDelete, fileUnlock).
int ioFault(Io call, const char *file, bool growsFile = false) {
    switch (planIoError.load()) {
        case IoError::Full:
            // Tested before injects(), so reads, syncs and writes inside the file take no index
            // under a Full plan.
            if (call != Io::Write || !growsFile) return 0;
            return injects(Target::Io, ioName(call), file) ? SQLITE_FULL : 0;
        case IoError::IoErr:
            return injects(Target::Io, ioName(call), file) ? ioerrCode(call) : 0;
        default:
            // The delete and unlock modes end here uncounted; their own functions call injects()
            // for the calls that qualify.
            return 0;
    }
}

// ---- The limited disk ----

std::mutex spaceLock;
std::string spacePath;  // the main file's; its journal is beside it
// Negative means no limit, and outOfSpace then returns without taking spaceLock or touching the
// file system.
std::atomic<int64_t> spaceLimit{-1};
std::atomic<int64_t> spaceRefused{0};

// A file that cannot be examined counts as 0 bytes, so a journal that has been deleted gives its
// room back.
int64_t sizeOf(const std::string &path) {
    struct stat s;
    return ::stat(path.c_str(), &s) == 0 ? static_cast<int64_t>(s.st_size) : 0;
}

int64_t usedSpace() {
    std::lock_guard<std::mutex> guard(spaceLock);
    if (spacePath.empty()) return 0;
    return sizeOf(spacePath) + sizeOf(spacePath + "-journal");
}

// Whether a write of `amount` bytes at `offset` into a file now `size` long finds no
// room on the limited disk.
bool outOfSpace(sqlite3_int64 size, int amount, sqlite3_int64 offset) {
    const int64_t limit = spaceLimit.load();
    // Overwriting existing bytes takes no new room, so it passes even when the limit has been
    // lowered below what is already used.
    if (limit < 0 || offset + amount <= size) return false;
    if (usedSpace() + (offset + amount - size) <= limit) return false;
    spaceRefused.fetch_add(1);
    return true;
}

// Not covered by any plan. There is nothing to free: the real file object lies in the block SQLite
// allocated for this one.
int fileClose(sqlite3_file *f) {
    File *file = asFile(f);
    return file->real->pMethods->xClose(file->real);
}

int fileRead(sqlite3_file *f, void *data, int amount, sqlite3_int64 offset) {
    File *file = asFile(f);
    // A failed call is not forwarded, here and in the other methods that use ioFault, so the real
    // file stays as it was.
    if (int rc = ioFault(Io::Read, file->kind)) return rc;
    return file->real->pMethods->xRead(file->real, data, amount, offset);
}

int fileWrite(sqlite3_file *f, const void *data, int amount, sqlite3_int64 offset) {
    File *file = asFile(f);
    sqlite3_int64 size = 0;
    // The size is asked only when a Full plan or a space limit needs it, and from the real file,
    // not through fileSize, so the question is neither counted nor failed. If it cannot be had,
    // the write is treated as not growing.
    const bool sized = (planIoError.load() == IoError::Full || spaceLimit.load() >= 0) &&
                       file->real->pMethods->xFileSize(file->real, &size) == SQLITE_OK;
    // In a file of 4096 bytes, writing 1024 at 4096 grows it, and writing 4096 at 0 does not.
    const bool grows = sized && offset + amount > size;
    // The plan is asked before the disk limit, so a write it fails is not also counted as a
    // refusal.
    if (int rc = ioFault(Io::Write, file->kind, grows && planIoError.load() == IoError::Full))
        return rc;
    if (grows && outOfSpace(size, amount, offset)) return SQLITE_FULL;
    return file->real->pMethods->xWrite(file->real, data, amount, offset);
}

int fileTruncate(sqlite3_file *f, sqlite3_int64 size) {
    File *file = asFile(f);
    if (int rc = ioFault(Io::Truncate, file->kind)) return rc;
    return file->real->pMethods->xTruncate(file->real, size);
}

int fileSync(sqlite3_file *f, int flags) {
    File *file = asFile(f);
    if (int rc = ioFault(Io::Sync, file->kind)) return rc;
    return file->real->pMethods->xSync(file->real, flags);
}

int fileSize(sqlite3_file *f, sqlite3_int64 *size) {
    File *file = asFile(f);
    if (int rc = ioFault(Io::FileSize, file->kind)) return rc;
    return file->real->pMethods->xFileSize(file->real, size);
}

int fileLock(sqlite3_file *f, int level) {
    File *file = asFile(f);
    if (int rc = ioFault(Io::Lock, file->kind)) return rc;
    return file->real->pMethods->xLock(file->real, level);
}

// SQLite releases the write lock after the commit is in the file and reports a failure
// to release it as a failed COMMIT, whose change is in the file all the same.
int fileUnlock(sqlite3_file *f, int level) {
    File *file = asFile(f);
    const IoError error = planIoError.load();
    // injects() stands last because calling it counts: an unlock of another file, or to another
    // level, must not use up an index.
    if ((error == IoError::UnlockDone || error == IoError::UnlockKept) && file->mainDb &&
        level == SQLITE_LOCK_SHARED && injects(Target::Io, ioName(Io::Unlock), file->kind)) {
        // Under UnlockKept the real unlock is skipped, so the wrapped VFS still holds the lock
        // when SQLite is told of the failure.
        if (error == IoError::UnlockDone) file->real->pMethods->xUnlock(file->real, level);
        return SQLITE_IOERR_UNLOCK;
    }
    int rc = file->real->pMethods->xUnlock(file->real, level);
    // Counted after the real unlock has succeeded, and only to no lock at all: a step down to the
    // shared lock is not the end of a cycle.
    if (rc == SQLITE_OK && file->mainDb && level == SQLITE_LOCK_NONE &&
        std::this_thread::get_id() != callerThread.load())
        releases.fetch_add(1);
    if (rc == SQLITE_OK && file->mainDb && level == SQLITE_LOCK_NONE && fired.load() > 0) {
        std::function<void()> hook;
        {
            // Taken out under the lock but run outside it. A hook that uses the database comes
            // back into this function, and one that sets a new hook takes hookLock; either would
            // deadlock if the lock were still held.
            std::lock_guard<std::mutex> guard(hookLock);
            hook.swap(releaseHook);
        }
        if (hook) hook();
    }
    return rc;
}

int fileCheckReservedLock(sqlite3_file *f, int *out) {
    File *file = asFile(f);
    if (int rc = ioFault(Io::CheckReservedLock, file->kind)) return rc;
    return file->real->pMethods->xCheckReservedLock(file->real, out);
}

int fileControl(sqlite3_file *f, int op, void *arg) {
    File *file = asFile(f);
    return file->real->pMethods->xFileControl(file->real, op, arg);
}

int fileSectorSize(sqlite3_file *f) {
    File *file = asFile(f);
    return file->real->pMethods->xSectorSize(file->real);
}

int fileDeviceCharacteristics(sqlite3_file *f) {
    File *file = asFile(f);
    return file->real->pMethods->xDeviceCharacteristics(file->real);
}

// The shared-memory calls are forwarded uncounted. They are reached only through a method table of
// version 2 or 3, which vfsOpen picks only for a real file whose methods have at least that
// version.
int fileShmMap(sqlite3_file *f, int page, int pageSize, int extend, void volatile **out) {
    File *file = asFile(f);
    return file->real->pMethods->xShmMap(file->real, page, pageSize, extend, out);
}

int fileShmLock(sqlite3_file *f, int offset, int n, int flags) {
    File *file = asFile(f);
    return file->real->pMethods->xShmLock(file->real, offset, n, flags);
}

void fileShmBarrier(sqlite3_file *f) {
    File *file = asFile(f);
    file->real->pMethods->xShmBarrier(file->real);
}

int fileShmUnmap(sqlite3_file *f, int deleteFlag) {
    File *file = asFile(f);
    return file->real->pMethods->xShmUnmap(file->real, deleteFlag);
}

// Memory-mapped access needs version 3 on both sides in the same way.
int fileFetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **out) {
    File *file = asFile(f);
    return file->real->pMethods->xFetch(file->real, offset, amount, out);
}

int fileUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *p) {
    File *file = asFile(f);
    return file->real->pMethods->xUnfetch(file->real, offset, p);
}

int vfsOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags) {
    File *file = asFile(f);
    // The address just past this struct, inside the extra bytes that registerVfs adds to szOsFile.
    file->real = reinterpret_cast<sqlite3_file *>(file + 1);
    file->kind = kindOfOpen(flags);
    file->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    // Cleared before the fault is judged: SQLite closes a file only if its methods are set, so an
    // injected open failure leaves nothing to close.
    f->pMethods = nullptr;
    if (int rc = ioFault(Io::Open, file->kind)) return rc;
    // Zeroed so that the test of pMethods below reads null, not leftover memory, if the real open
    // returns without setting it.
    std::memset(file->real, 0, static_cast<size_t>(base->szOsFile));
    int rc = base->xOpen(base, name, file->real, flags, outFlags);
    // SQLite closes a file whose methods are set, even after a failed open.
    if (file->real->pMethods) {
        int version = file->real->pMethods->iVersion;
        // Offers no more than the real file has, clamped to the tables that exist: 0 becomes 1,
        // and 4 becomes 3.
        f->pMethods = &methodsByVersion[version < 1 ? 1 : version > 3 ? 3 : version];
    }
    return rc;
}

int vfsDelete(sqlite3_vfs *, const char *name, int syncDir) {
    const IoError error = planIoError.load();
    if ((error == IoError::DeleteDoneNoent || error == IoError::DeleteDone) &&
        injects(Target::Io, ioName(Io::Delete), kindOfName(name))) {
        // The real result is dropped: the plan's code is returned whether or not the file was
        // there to delete.
        base->xDelete(base, name, syncDir);
        return error == IoError::DeleteDoneNoent ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE;
    }
    // In the two delete modes ioFault returns 0 without counting, so a delete that injects() has
    // just counted and let pass is not counted twice.
    if (int rc = ioFault(Io::Delete, kindOfName(name))) return rc;
    return base->xDelete(base, name, syncDir);
}

int vfsAccess(sqlite3_vfs *, const char *name, int flags, int *out) {
    if (int rc = ioFault(Io::Access, kindOfName(name))) return rc;
    return base->xAccess(base, name, flags, out);
}

// Each system-call method passes `base`, not the wrapper it was called on, because the wrapped
// VFS's functions expect their own object.
int vfsSetSystemCall(sqlite3_vfs *, const char *name, sqlite3_syscall_ptr call) {
    return base->xSetSystemCall(base, name, call);
}
sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs *, const char *name) {
    return base->xGetSystemCall(base, name);
}
const char *vfsNextSystemCall(sqlite3_vfs *, const char *name) {
    return base->xNextSystemCall(base, name);
}

void registerVfs() {
    // Looked up before the wrapper is registered. Afterwards the default is the wrapper itself,
    // and wrapping that would make every call recurse, so this may run only once.
    base = sqlite3_vfs_find(nullptr);
    if (!base) {
        std::fprintf(stderr, "no default VFS\n");
        std::abort();
    }
    sqlite3_io_methods all = {};
    all.xClose = fileClose;
    all.xRead = fileRead;
    all.xWrite = fileWrite;
    all.xTruncate = fileTruncate;
    all.xSync = fileSync;
    all.xFileSize = fileSize;
    all.xLock = fileLock;
    all.xUnlock = fileUnlock;
    all.xCheckReservedLock = fileCheckReservedLock;
    all.xFileControl = fileControl;
    all.xSectorSize = fileSectorSize;
    all.xDeviceCharacteristics = fileDeviceCharacteristics;
    all.xShmMap = fileShmMap;
    all.xShmLock = fileShmLock;
    all.xShmBarrier = fileShmBarrier;
    all.xShmUnmap = fileShmUnmap;
    all.xFetch = fileFetch;
    all.xUnfetch = fileUnfetch;
    for (int version = 1; version <= 3; ++version) {
        sqlite3_io_methods &m = methodsByVersion[version];
        // Each table starts as the full set and loses what its version lacks: 1 has neither shared
        // memory nor fetch, 2 has shared memory, and 3 has both.
        m = all;
        m.iVersion = version;
        if (version < 2)
            m.xShmMap = nullptr, m.xShmLock = nullptr, m.xShmBarrier = nullptr,
            m.xShmUnmap = nullptr;
        if (version < 3) m.xFetch = nullptr, m.xUnfetch = nullptr;
    }

    wrapper = {};
    // Capped at 3, the newest version whose fields are filled here, and no higher than the wrapped
    // VFS, which may lack the later methods.
    wrapper.iVersion = base->iVersion < 3 ? base->iVersion : 3;
    // Room for both objects in one allocation; vfsOpen relies on this layout.
    wrapper.szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
    wrapper.zName = "drelm-faults";
    wrapper.xOpen = vfsOpen;
    wrapper.xDelete = vfsDelete;
    wrapper.xAccess = vfsAccess;
    passThrough(&wrapper, base);
    if (wrapper.iVersion >= 3) {
        wrapper.xSetSystemCall = vfsSetSystemCall;
        wrapper.xGetSystemCall = vfsGetSystemCall;
        wrapper.xNextSystemCall = vfsNextSystemCall;
    }
    // The 1 makes it the default, so connections opened without naming a VFS go through it.
    if (sqlite3_vfs_register(&wrapper, 1) != SQLITE_OK) {
        std::fprintf(stderr, "cannot register the fault VFS\n");
        std::abort();
    }
}

// ---- SQLite's allocator ----

// Each block carries its size in front, as SQLite's own allocator does.
constexpr size_t kHeader = 16;

void *blockOf(void *p) {
    return static_cast<char *>(p) - kHeader;
}

// For n = 100, 116 bytes are taken, the 100 is stored at the front, and the pointer returned is 16
// bytes in. A 16-byte header keeps the alignment that malloc gave.
void *memMalloc(int n) {
    if (injects(Target::SqliteMemory, "sqlite malloc", "")) return nullptr;
    char *block = static_cast<char *>(std::malloc(static_cast<size_t>(n) + kHeader));
    if (!block) return nullptr;
    std::memcpy(block, &n, sizeof n);
    return block + kHeader;
}

void memFree(void *p) {
    if (p) std::free(blockOf(p));
}

// On failure, injected or real, the old block stays valid and still belongs to SQLite, as with
// realloc. `p` must not be null, since blockOf steps back from it unchecked.
void *memRealloc(void *p, int n) {
    if (injects(Target::SqliteMemory, "sqlite realloc", "")) return nullptr;
    char *block = static_cast<char *>(std::realloc(blockOf(p), static_cast<size_t>(n) + kHeader));
    if (!block) return nullptr;
    // The header moved with the block but still holds the old size.
    std::memcpy(block, &n, sizeof n);
    return block + kHeader;
}

int memSize(void *p) {
    if (!p) return 0;
    int n;
    std::memcpy(&n, blockOf(p), sizeof n);
    return n;
}

// Up to the next multiple of 8: 1 gives 8, 8 stays 8, 13 gives 16.
int memRoundup(int n) {
    return (n + 7) & ~7;
}

int memInit(void *) {
    return SQLITE_OK;
}

void memShutdown(void *) {}

void installAllocator() {
    static sqlite3_mem_methods methods = {memMalloc,  memFree, memRealloc,  memSize,
                                          memRoundup, memInit, memShutdown, nullptr};
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite was initialised before its allocator could be replaced\n");
        std::abort();
    }
}

// ---- The program's operator new ----

bool libraryAllocationFails() {
    // Leaves early for the many allocations made while no such plan is armed. The acquire load
    // also makes the relaxed read of callerThread below sufficient.
    if (planTarget.load(std::memory_order_acquire) != Target::LibraryMemory) return false;
    // Any thread other than the one that called arm() counts as the library's, so a further thread
    // of the harness would have its allocations counted too.
    bool inLibrary = libraryDepth > 0 ||
                     std::this_thread::get_id() != callerThread.load(std::memory_order_relaxed);
    return inLibrary && injects(Target::LibraryMemory, "operator new", "");
}

void *allocate(size_t size, size_t alignment) {
    if (libraryAllocationFails()) return nullptr;
    // malloc(0) may return null, which would look like a failure, while operator new must give a
    // real pointer for size 0.
    if (size == 0) size = 1;
    // The plain forms pass alignment 0 and end here. A larger one, such as 64, goes to
    // posix_memalign, whose memory free() also accepts.
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void *p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void *allocateOrThrow(size_t size, size_t alignment) {
    void *p = allocate(size, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

// The order must follow enum Io, which indexes the table. The texts are static, so firstRecord can
// keep the pointer.
const char *ioName(Io call) {
    static const char *const names[kIoKinds] = {
        "open",     "delete", "access",    "read", "write",
        "truncate", "sync",   "file-size", "lock", "check-reserved-lock",
        "unlock"};
    return names[static_cast<int>(call)];
}

// Index 7 of "write" on "journal" from the worker in step "commit" reads "write #7 on the journal
// file by the library's worker during commit". Allocations have no file, and that part is left
// out.
std::string Fired::describe() const {
    std::string text = call + " #" + std::to_string(index);
    if (!file.empty()) text += " on the " + file + " file";
    text += onCaller ? " by the caller's thread" : " by the library's worker";
    text += " during " + step;
    return text;
}

void install() {
    // Must come first: sqlite3_vfs_find in registerVfs initialises SQLite, after which
    // sqlite3_config refuses a new allocator.
    installAllocator();
    registerVfs();
}

const char *baseVfs() {
    return base ? base->zName : nullptr;
}

// Resets the counters but not the space limit or the release hook, which stay as they were set.
void arm(const Plan &plan) {
    // Disarmed first, so that a call starting during the reset finds no plan rather than half of
    // the old and half of the new.
    planTarget.store(Target::None);
    calls.store(0);
    fired.store(0);
    lifted.store(false);
    releases.store(0);
    callerThread.store(std::this_thread::get_id());
    planN.store(plan.n);
    planPersistence.store(plan.persistence);
    planIoError.store(plan.ioError);
    planFile.store(plan.file);
    planTarget.store(plan.target, std::memory_order_release);
}

void lift() {
    // The target stays set, which is why injects() goes on counting.
    lifted.store(true);
}

int64_t counted() {
    return calls.load();
}

int64_t firedCount() {
    return fired.load();
}

// Returns the one shared object, which a later call may rewrite. If nothing has fired since arm(),
// it still holds what it held before, so ask firedCount() first.
const Fired &firstFired() {
    std::lock_guard<std::mutex> guard(firstLock);
    if (fired.load() > 0) {
        first.index = firstRecord.index;
        first.call = firstRecord.call ? firstRecord.call : "";
        first.file = firstRecord.file ? firstRecord.file : "";
        first.onCaller = firstRecord.onCaller;
        first.step = firstRecord.step ? firstRecord.step : "";
    }
    return first;
}

// Stays true after a Once plan has fired, until lift() or a plan without a target.
bool active() {
    return planTarget.load() != Target::None && !lifted.load();
}

void setStep(const char *name) {
    currentStep.store(name);
}

const char *step() {
    return currentStep.load();
}

// Must be matched by leaveLibrary() on the same thread, also when the call fails; otherwise the
// harness's own allocations start to count.
void enterLibrary() {
    ++libraryDepth;
}

void leaveLibrary() {
    --libraryDepth;
}

void limitSpace(const std::string &path, int64_t bytes) {
    {
        std::lock_guard<std::mutex> guard(spaceLock);
        spacePath = path;
    }
    spaceRefused.store(0);
    // Stored after the path, so that a first limit does not apply before there is a path to
    // measure.
    spaceLimit.store(bytes);
}

void setSpaceLimit(int64_t bytes) {
    spaceLimit.store(bytes);
}

int64_t spaceUsed() {
    return usedSpace();
}

int64_t spaceRefusals() {
    return spaceRefused.load();
}

void afterFailedRelease(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(hookLock);
    // Replaces a hook that has not run yet.
    releaseHook = std::move(hook);
}

uint64_t workerReleases() {
    return releases.load();
}

}  // namespace faults

// Replacing the global allocation functions reaches the library too: it takes them
// from the program like any shared object.
void *operator new(size_t size) {
    // Alignment 0 stands for the default one.
    return faults::allocateOrThrow(size, 0);
}
void *operator new[](size_t size) {
    return faults::allocateOrThrow(size, 0);
}
// The nothrow forms report a failure, injected or real, as null instead of throwing.
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    return faults::allocate(size, 0);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept {
    return faults::allocate(size, 0);
}
void *operator new(size_t size, std::align_val_t alignment) {
    return faults::allocateOrThrow(size, static_cast<size_t>(alignment));
}
void *operator new[](size_t size, std::align_val_t alignment) {
    return faults::allocateOrThrow(size, static_cast<size_t>(alignment));
}
void *operator new(size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return faults::allocate(size, static_cast<size_t>(alignment));
}
void *operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return faults::allocate(size, static_cast<size_t>(alignment));
}
// Every form of new gets its memory from malloc or posix_memalign, so every form of delete is a
// plain free(), which ignores null and needs neither size nor alignment.
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, size_t) noexcept {
    std::free(p);
}
// The nothrow forms of delete run when a constructor throws after a nothrow new.
void operator delete(void *p, const std::nothrow_t &) noexcept {
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept {
    std::free(p);
}
void operator delete(void *p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void *p, size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept {
    std::free(p);
}
