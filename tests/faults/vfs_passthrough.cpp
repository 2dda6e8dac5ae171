// Handing a wrapping VFS's file-independent methods on to the VFS underneath.
#include "vfs_passthrough.h"

namespace faults {

namespace {

// Holds the base VFS that passThrough() stored; the methods below depend on nothing else in the
// wrapper.
sqlite3_vfs *under(sqlite3_vfs *vfs) {
    return static_cast<sqlite3_vfs *>(vfs->pAppData);
}

// The base gets itself as the first argument, not the wrapper, because its methods may read their
// own pAppData from it. The other methods follow the same pattern.
int fullPathname(sqlite3_vfs *vfs, const char *name, int size, char *out) {
    return under(vfs)->xFullPathname(under(vfs), name, size, out);
}
void *dlOpen(sqlite3_vfs *vfs, const char *name) {
    return under(vfs)->xDlOpen(under(vfs), name);
}
void dlError(sqlite3_vfs *vfs, int size, char *message) {
    under(vfs)->xDlError(under(vfs), size, message);
}
void (*dlSym(sqlite3_vfs *vfs, void *handle, const char *symbol))(void) {
    return under(vfs)->xDlSym(under(vfs), handle, symbol);
}
void dlClose(sqlite3_vfs *vfs, void *handle) {
    under(vfs)->xDlClose(under(vfs), handle);
}
int randomness(sqlite3_vfs *vfs, int size, char *out) {
    return under(vfs)->xRandomness(under(vfs), size, out);
}
int sleep(sqlite3_vfs *vfs, int microseconds) {
    return under(vfs)->xSleep(under(vfs), microseconds);
}
int currentTime(sqlite3_vfs *vfs, double *out) {
    return under(vfs)->xCurrentTime(under(vfs), out);
}
int lastError(sqlite3_vfs *vfs, int size, char *out) {
    return under(vfs)->xGetLastError(under(vfs), size, out);
}
int currentTimeInt64(sqlite3_vfs *vfs, sqlite3_int64 *out) {
    return under(vfs)->xCurrentTimeInt64(under(vfs), out);
}

}  // namespace

// The caller must set wrapper->iVersion first, as it is read at the end, and must keep base alive
// as long as the wrapper is in use.
void passThrough(sqlite3_vfs *wrapper, sqlite3_vfs *base) {
    wrapper->pAppData = base;
    wrapper->mxPathname = base->mxPathname;
    wrapper->xFullPathname = fullPathname;
    wrapper->xDlOpen = dlOpen;
    wrapper->xDlError = dlError;
    wrapper->xDlSym = dlSym;
    wrapper->xDlClose = dlClose;
    wrapper->xRandomness = randomness;
    wrapper->xSleep = sleep;
    wrapper->xCurrentTime = currentTime;
    wrapper->xGetLastError = lastError;
    // The field exists from version 2 of the structure on. With null here SQLite falls back to
    // xCurrentTime.
    wrapper->xCurrentTimeInt64 =
        wrapper->iVersion >= 2 && base->iVersion >= 2 ? currentTimeInt64 : nullptr;
}

}  // namespace faults
