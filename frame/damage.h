// Telling a damaged store. SQLite reports a file whose pages do not hold what they
// should as SQLITE_CORRUPT (in every extended form) or SQLITE_NOTADB, at whatever
// statement first reads a damaged page; a sector the disk cannot read, or a drive
// pulled out, as SQLITE_IOERR_READ or SQLITE_IOERR_SHORT_READ. A connection hands the
// result code of every failure to its DamageWatch, which tells the first such failure
// of the handle (the connection traces it once, as `damaged`) and, for damage that
// stays in the file, marks the file: a marker file beside it, `<store>-damaged`,
// asks the next connect to recover it (frame/recovery_at_connect.h). A read error may
// pass, so it is told but not marked.
//
// A file that is no longer at its path (frame/file_identity.h) is not marked: the
// path names another file now.
#pragma once

#include <string>

namespace drelm {

enum class Damage {
    None,        // not a sign of damage
    ReadFailed,  // the file could not be read just now
    Corrupt,     // the file's content is damaged
};

// What a failure's extended result code says about the file.
Damage damageOf(int extendedCode);

// The marker beside a store that asks the next connect to recover it.
std::string damageMarkerOf(const std::string &store);

class DamageWatch {
  public:
    // What observing a failure found.
    struct Told {
        bool first = false;     // the handle's first sign of damage: trace it
        bool unmarked = false;  // damage in the file, but no marker could be written
    };

    // The store watched; nothing is marked for an empty path (a memory or temporary
    // database).
    void watch(const std::string &store) { marker_ = store.empty() ? "" : damageMarkerOf(store); }
    // Observes the failure `extendedCode` with SQLite's `message`; `lost` when the file
    // opened is no longer at its path.
    Told observe(int extendedCode, const char *message, bool lost);
    bool damaged() const { return told_; }

  private:
    std::string marker_;
    bool told_ = false;
    bool marked_ = false;
};

}  // namespace drelm
