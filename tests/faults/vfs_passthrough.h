// The part of a wrapping VFS that has nothing to do with files: the methods every test
// VFS hands on unchanged to the VFS it wraps.
#pragma once

#include <sqlite3.h>

namespace faults {

// Sets the pass-through methods of `wrapper` (path names, dynamic loading, randomness,
// sleep, time, last error) to call `base`, which it keeps in wrapper->pAppData. The
// caller sets the file methods (xOpen, xDelete, xAccess) and anything else itself.
void passThrough(sqlite3_vfs *wrapper, sqlite3_vfs *base);

}  // namespace faults
