// What a connect does before it opens a store that is damaged: a file that a handle
// marked (frame/damage.h), that is not a database, or whose schema cannot be read is
// recovered (frame/recovery.h) into a new file, which takes its place at the path; the
// damaged file is kept beside it as `<store>.damaged-YYYYMMDDTHHMMSSZ` (UTC; its
// journal, if any, as that name with -journal), and the marker goes. Traced as
// `recovered`, with the rows per table and those SQLite could not place, which stay
// in the kept file.
//
// Never while another handle, of this process or of another using the library, has
// the file open (frame/store_claim.h), nor when the directory has less free space than
// twice the file's size (the scratch database and the new file): the store is then
// opened as it is, traced `not-recovered`, and its calls tell the damage. The file at
// the path is a whole file all the while: the new one is built under another name
// and put in place in one step (platform replaceKeeping); a process killed on the way
// leaves the damaged file and its marker, and the next connect starts again.
#pragma once

#include <string>

#include "frame/store_claim.h"
#include "frame/trace.h"

namespace drelm {

// The kept name of a damaged store recovered at the time `seconds` (since 1970, UTC).
std::string keptNameOf(const std::string &store, long long seconds);

// Recovers the store at `store` when it is damaged and `claim` (shared, when it could
// be taken) can be made the only claim on it; what it does goes to `trace` (may be
// null) as `handle`'s.
void recoverIfDamaged(const std::string &store, StoreClaim &claim, Trace *trace,
                      const void *handle);

}  // namespace drelm
