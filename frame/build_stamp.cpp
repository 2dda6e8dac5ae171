// The build's name inside the library: its version and the commit it was built from
// (cmake/reproducible.cmake), readable with `strings` from any copy of the library, so
// that two builds of one version can be told apart.
#include "include/DrelmSQLite.h"

#ifndef DRELM_COMMIT
#define DRELM_COMMIT "unknown"
#endif

namespace drelm {

extern const char kBuildStamp[];
const char kBuildStamp[] = "DrelmSQLite " DRELM_SQLITE_VERSION " commit " DRELM_COMMIT;

}  // namespace drelm
