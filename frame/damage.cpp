// Telling a damaged store and marking it for recovery.
#include "frame/damage.h"

#include <sqlite3.h>

#include <cstdio>

#include "frame/platform.h"

namespace drelm {

Damage damageOf(int extendedCode) {
    if ((extendedCode & 0xff) == SQLITE_CORRUPT || extendedCode == SQLITE_NOTADB)
        return Damage::Corrupt;
    if (extendedCode == SQLITE_IOERR_READ || extendedCode == SQLITE_IOERR_SHORT_READ)
        return Damage::ReadFailed;
    return Damage::None;
}

std::string damageMarkerOf(const std::string &store) {
    return store + "-damaged";
}

DamageWatch::Told DamageWatch::observe(int extendedCode, const char *message, bool lost) {
    Told told;
    const Damage damage = damageOf(extendedCode);
    if (damage == Damage::None || lost) return told;
    told.first = !told_;
    told_ = true;
    if (damage != Damage::Corrupt || marked_ || marker_.empty()) return told;
    marked_ = true;
    // The marker holds SQLite's message, for whoever looks at the directory; its being
    // there is what counts.
    std::FILE *file = openToAppend(marker_);
    if (!file) {
        told.unmarked = true;
        return told;
    }
    std::fprintf(file, "%s\n", message ? message : "");
    if (std::fclose(file) != 0) told.unmarked = true;
    return told;
}

}  // namespace drelm
