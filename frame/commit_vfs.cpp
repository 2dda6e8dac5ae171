// The library's VFS: every call goes to the VFS underneath unchanged; the two calls that
// tell where a commit stopped are also reported to the watch armed on the calling
// thread, if any.
#include "frame/commit_vfs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/platform.h"

namespace drelm {

namespace {

// The name commitVfs returns once the VFS is registered; SQLite finds a VFS by this string when a
// connection is opened with it.
constexpr const char *kName = "drelm";

// The watches of the threads now stepping a COMMIT. A handful at most: one per handle
// committing at this moment.
constexpr size_t kSlots = 64;
// A thread of 0 marks a free slot, so the zero-initialised table below starts with every slot
// free. arm fills a slot and disarm clears it, both under slotLock.
struct Slot {
    uint64_t thread;
    CommitWatch *watch;
};
Slot slots[kSlots];

// A static mutex: SQLite hands out the same one at each call and it is not freed. It is not
// recursive, so code holding it must not call armedHere.
sqlite3_mutex *slotLock() {
    return sqlite3_mutex_alloc(SQLITE_MUTEX_STATIC_APP1);
}

// The watch armed on the calling thread; null when none is.
CommitWatch *armedHere() {
    // SQLite calls the VFS on the thread that steps the statement, so the thread id is enough to
    // link a file call to the COMMIT that caused it.
    const uint64_t self = currentThreadId();
    sqlite3_mutex *lock = slotLock();
    sqlite3_mutex_enter(lock);
    CommitWatch *found = nullptr;
    for (const Slot &slot : slots)
        if (slot.thread == self) found = slot.watch;
    // The pointer is used after the mutex is left. That holds because a connection arms, steps and
    // disarms on one thread, so the watch cannot be disarmed while this thread is still inside its
    // file call.
    sqlite3_mutex_leave(lock);
    return found;
}

// A file opened through the VFS: the file of the VFS underneath follows it in memory.
struct File {
    // Must stay the first member: SQLite knows only a sqlite3_file pointer, and the casts between
    // it and File rely on both having the same address.
    sqlite3_file base;
    sqlite3_file *real() {
        return reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(this) + kRealOffset);
    }
    static const size_t kRealOffset;
};
// Rounds up to a multiple of 16, so that the real file's structure starts suitably aligned: 8
// gives 23 & ~15 = 16, 16 stays 16, and 17 gives 32.
constexpr size_t alignedUp(size_t n) {
    return (n + 15) & ~size_t(15);
}
// Defined outside the struct because sizeof(File) needs the complete type. commitVfs adds the same
// offset to szOsFile, which is what makes room for the real file.
const size_t File::kRealOffset = alignedUp(sizeof(File));

sqlite3_file *real(sqlite3_file *file) {
    return reinterpret_cast<File *>(file)->real();
}

// pAppData is set by commitVfs before the VFS is registered, so it is there by the time SQLite can
// call any of these functions.
sqlite3_vfs *below(sqlite3_vfs *vfs) {
    return static_cast<sqlite3_vfs *>(vfs->pAppData);
}

// The file methods: each passes its call on.
int fileClose(sqlite3_file *f) {
    sqlite3_file *r = real(f);
    return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
int fileRead(sqlite3_file *f, void *data, int amount, sqlite3_int64 offset) {
    sqlite3_file *r = real(f);
    return r->pMethods->xRead(r, data, amount, offset);
}
int fileWrite(sqlite3_file *f, const void *data, int amount, sqlite3_int64 offset) {
    sqlite3_file *r = real(f);
    return r->pMethods->xWrite(r, data, amount, offset);
}
int fileTruncate(sqlite3_file *f, sqlite3_int64 size) {
    sqlite3_file *r = real(f);
    return r->pMethods->xTruncate(r, size);
}
int fileSync(sqlite3_file *f, int flags) {
    sqlite3_file *r = real(f);
    return r->pMethods->xSync(r, flags);
}
int fileSize(sqlite3_file *f, sqlite3_int64 *size) {
    sqlite3_file *r = real(f);
    return r->pMethods->xFileSize(r, size);
}
int fileLock(sqlite3_file *f, int level) {
    sqlite3_file *r = real(f);
    return r->pMethods->xLock(r, level);
}
int fileUnlock(sqlite3_file *f, int level) {
    sqlite3_file *r = real(f);
    return r->pMethods->xUnlock(r, level);
}
int fileCheckReservedLock(sqlite3_file *f, int *reserved) {
    sqlite3_file *r = real(f);
    return r->pMethods->xCheckReservedLock(r, reserved);
}
// The watch is told before the call is passed down, and the real file's answer is returned as it
// is, whether or not it knows the operation.
int fileControl(sqlite3_file *f, int op, void *arg) {
    sqlite3_file *r = real(f);
    // SQLite sends this to the database file once the journal of a commit is deleted
    // (or truncated, or zeroed, in the other journal modes): the commit is in the file.
    if (op == SQLITE_FCNTL_COMMIT_PHASETWO)
        if (CommitWatch *watch = armedHere()) watch->phaseTwo();
    return r->pMethods->xFileControl(r, op, arg);
}
int fileSectorSize(sqlite3_file *f) {
    sqlite3_file *r = real(f);
    return r->pMethods->xSectorSize(r);
}
int fileDeviceCharacteristics(sqlite3_file *f) {
    sqlite3_file *r = real(f);
    return r->pMethods->xDeviceCharacteristics(r);
}
// Named only in the method tables of versions 2 and 3, as are the other shared memory calls, so a
// real file of version 1 is not asked for a method it lacks.
int fileShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **at) {
    sqlite3_file *r = real(f);
    return r->pMethods->xShmMap(r, region, size, extend, at);
}
int fileShmLock(sqlite3_file *f, int offset, int n, int flags) {
    sqlite3_file *r = real(f);
    return r->pMethods->xShmLock(r, offset, n, flags);
}
void fileShmBarrier(sqlite3_file *f) {
    sqlite3_file *r = real(f);
    r->pMethods->xShmBarrier(r);
}
int fileShmUnmap(sqlite3_file *f, int deleteFlag) {
    sqlite3_file *r = real(f);
    return r->pMethods->xShmUnmap(r, deleteFlag);
}
// Only the version 3 table names this call and fileUnfetch.
int fileFetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **at) {
    sqlite3_file *r = real(f);
    return r->pMethods->xFetch(r, offset, amount, at);
}
int fileUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *at) {
    sqlite3_file *r = real(f);
    return r->pMethods->xUnfetch(r, offset, at);
}

// The methods of a file, one set for each version the VFS underneath gives its files:
// a file offers exactly the calls its real one has.
const sqlite3_io_methods kMethods[3] = {
    {1, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock, fileUnlock,
     fileCheckReservedLock, fileControl, fileSectorSize, fileDeviceCharacteristics, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr},
    {2, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock, fileUnlock,
     fileCheckReservedLock, fileControl, fileSectorSize, fileDeviceCharacteristics, fileShmMap,
     fileShmLock, fileShmBarrier, fileShmUnmap, nullptr, nullptr},
    {3, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock, fileUnlock,
     fileCheckReservedLock, fileControl, fileSectorSize, fileDeviceCharacteristics, fileShmMap,
     fileShmLock, fileShmBarrier, fileShmUnmap, fileFetch, fileUnfetch},
};

int vfsOpen(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags) {
    sqlite3_file *r = real(file);
    // Cleared first, so that an open that fails before setting the methods is seen below as a file
    // without any.
    r->pMethods = nullptr;
    const int rc = below(vfs)->xOpen(below(vfs), name, r, flags, outFlags);
    const int version = r->pMethods ? r->pMethods->iVersion : 0;
    // Versions 1, 2 and 3 take entries 0, 1 and 2; a later version, say 4, also takes entry 2.
    // This follows the real file's methods and not rc: SQLite closes a file whose methods are set
    // even after a failed open, and fileClose then reaches the real one.
    file->pMethods = version >= 1 ? &kMethods[version > 3 ? 2 : version - 1] : nullptr;
    return rc;
}

// SQLite gets the result of the delete unchanged; the look at the file afterwards serves only the
// watch. Without an armed watch a failed delete costs no extra file call.
int vfsDelete(sqlite3_vfs *vfs, const char *name, int syncDir) {
    const int rc = below(vfs)->xDelete(below(vfs), name, syncDir);
    if (rc != SQLITE_OK) {
        if (CommitWatch *watch = armedHere()) {
            int exists = 1;
            // A delete reported failed may have been done (the directory's sync failed
            // after it, or the file system retried it): the journal tells.
            if (below(vfs)->xAccess(below(vfs), name, SQLITE_ACCESS_EXISTS, &exists) != SQLITE_OK)
                exists = 1;
            // True only when the check itself worked and found no file.
            watch->deleteFailed(exists == 0);
        }
    }
    return rc;
}

int vfsAccess(sqlite3_vfs *vfs, const char *name, int flags, int *out) {
    return below(vfs)->xAccess(below(vfs), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs *vfs, const char *name, int size, char *out) {
    return below(vfs)->xFullPathname(below(vfs), name, size, out);
}
void *vfsDlOpen(sqlite3_vfs *vfs, const char *name) {
    return below(vfs)->xDlOpen(below(vfs), name);
}
void vfsDlError(sqlite3_vfs *vfs, int size, char *out) {
    below(vfs)->xDlError(below(vfs), size, out);
}
void (*vfsDlSym(sqlite3_vfs *vfs, void *handle, const char *symbol))(void) {
    return below(vfs)->xDlSym(below(vfs), handle, symbol);
}
void vfsDlClose(sqlite3_vfs *vfs, void *handle) {
    below(vfs)->xDlClose(below(vfs), handle);
}
int vfsRandomness(sqlite3_vfs *vfs, int size, char *out) {
    return below(vfs)->xRandomness(below(vfs), size, out);
}
int vfsSleep(sqlite3_vfs *vfs, int microseconds) {
    return below(vfs)->xSleep(below(vfs), microseconds);
}
int vfsCurrentTime(sqlite3_vfs *vfs, double *now) {
    return below(vfs)->xCurrentTime(below(vfs), now);
}
int vfsGetLastError(sqlite3_vfs *vfs, int size, char *out) {
    return below(vfs)->xGetLastError ? below(vfs)->xGetLastError(below(vfs), size, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs *vfs, sqlite3_int64 *now) {
    sqlite3_vfs *b = below(vfs);
    // The version is tested before the field is read, since a version 1 structure ends before it.
    // Otherwise the day count is turned into milliseconds: Julian day 2440587.5, the Unix epoch,
    // gives 210866760000000.
    if (b->iVersion >= 2 && b->xCurrentTimeInt64) return b->xCurrentTimeInt64(b, now);
    double days = 0;
    const int rc = b->xCurrentTime(b, &days);
    *now = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
}

// Not const: commitVfs fills in the file size, the path length and pAppData, and SQLite links
// registered VFSs through the structure itself. It must therefore live as long as it is
// registered.
sqlite3_vfs vfs = {2,
                   0,
                   0,
                   nullptr,
                   kName,
                   nullptr,
                   vfsOpen,
                   vfsDelete,
                   vfsAccess,
                   vfsFullPathname,
                   vfsDlOpen,
                   vfsDlError,
                   vfsDlSym,
                   vfsDlClose,
                   vfsRandomness,
                   vfsSleep,
                   vfsCurrentTime,
                   vfsGetLastError,
                   vfsCurrentTimeInt64,
                   nullptr,
                   nullptr,
                   nullptr};

}  // namespace

// Returns the name to open connections with, or null if SQLite cannot start, `base` is not found
// or the registration fails. Only the first call that succeeds chooses the VFS underneath; later
// calls return the same name whatever their `base`.
const char *commitVfs(const char *base) {
    if (sqlite3_initialize() != SQLITE_OK) return nullptr;
    sqlite3_mutex *lock = slotLock();
    sqlite3_mutex_enter(lock);
    const char *name = kName;
    if (!vfs.pAppData) {
        sqlite3_vfs *under = sqlite3_vfs_find(base);
        // Placed on itself, the VFS would pass each call back to itself without end.
        if (under && under != &vfs) {
            vfs.pAppData = under;
            // SQLite allocates this many bytes for each file: with an offset of 16 and a real file
            // of 120 bytes, 136. Less would let the real VFS write past the end.
            vfs.szOsFile = static_cast<int>(File::kRealOffset) + under->szOsFile;
            vfs.mxPathname = under->mxPathname;
            // The 0 keeps the process's default VFS as it is, so only connections that name this
            // one use it. After a failure pAppData goes back to null, and the next call tries
            // again.
            if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) vfs.pAppData = nullptr;
        }
        if (!vfs.pAppData) name = nullptr;
    }
    sqlite3_mutex_leave(lock);
    return name;
}

// Called just before the COMMIT is stepped, with disarm straight after and verdict last. What the
// previous commit left is forgotten first. With all 64 slots taken it returns false, and the
// commit runs unwatched.
bool CommitWatch::arm() {
    phaseTwo_ = deleteFailed_ = journalGone_ = false;
    const uint64_t self = currentThreadId();
    sqlite3_mutex *lock = slotLock();
    sqlite3_mutex_enter(lock);
    for (Slot &slot : slots) {
        if (slot.thread != 0) continue;
        slot.thread = self;
        slot.watch = this;
        armed_ = true;
        break;
    }
    sqlite3_mutex_leave(lock);
    // Kept apart from armed_, which disarm clears: verdict is asked after disarm and still has to
    // know whether the commit was watched.
    watched_ = armed_;
    return armed_;
}

void CommitWatch::disarm() {
    if (!armed_) return;
    sqlite3_mutex *lock = slotLock();
    sqlite3_mutex_enter(lock);
    // Clearing the slot keeps later file calls on this thread from reaching a watch whose commit
    // is over.
    for (Slot &slot : slots)
        if (slot.watch == this) slot = Slot{0, nullptr};
    sqlite3_mutex_leave(lock);
    armed_ = false;
}

// Asked after a COMMIT that failed and left no transaction open. Phase two outweighs everything
// else, so an error after it still gives Landed. A failed delete whose journal is gone gives
// Unsure, as does an unwatched commit. Only NotLanded lets DbConnection::commit treat the writes
// as rolled back; after the other two it does not apply them again, since that could write them
// twice.
CommitWatch::Verdict CommitWatch::verdict() const {
    if (phaseTwo_) return Verdict::Landed;
    if (!watched_) return Verdict::Unsure;
    if (deleteFailed_ && journalGone_) return Verdict::Unsure;
    return Verdict::NotLanded;
}

}  // namespace drelm
