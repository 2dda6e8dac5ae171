// The store tool's recovery of a damaged store into DEST: the library's own recovery
// (frame/recovery.h: every row SQLite's recovery extension reads, in the library's
// schema, right tables included, lookup indexes built) into a scratch file beside DEST,
// which must then pass SQLite's integrity check and is given DEST's name in one step.
// FILE is only read: the rows SQLite could not place (its lost_and_found) and the tables
// of other programs stay there, and are counted.
#pragma once

#include <string>

#include "frame/recovery.h"
#include "store/open_store.h"
#include "store/progress.h"

namespace drelm::store {

struct RecoverResult {
    Outcome outcome = Outcome::Done;
    std::string message;
    Recovery recovery;
    double seconds = 0;
};

RecoverResult recoverInto(const std::string &source, const std::string &dest, bool replace,
                          Progress &progress);

}  // namespace drelm::store
