// Recovering a damaged store as a connect opens it, and keeping the damaged file.
#include "frame/recovery_at_connect.h"

#include <sqlite3.h>

#include <ctime>

#include "frame/damage.h"
#include "frame/platform.h"
#include "frame/recovery.h"

namespace drelm {

namespace {

constexpr const char *kConnect = "kovi_SQLite_Connect";

// Whether SQLite finds the file damaged as it reads its schema; the result code of
// the damage, or SQLITE_OK. A file that cannot be opened or is busy is not damaged.
int schemaDamage(const std::string &store, std::string &message) {
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        // Preparing parses the schema; the count reads every page of the schema table.
        sqlite3_stmt *statement = nullptr;
        rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &statement, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(statement) == SQLITE_ROW ? SQLITE_OK : SQLITE_ERROR;
        if (rc != SQLITE_OK) {
            rc = sqlite3_extended_errcode(db);
            message = sqlite3_errmsg(db);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return damageOf(rc) == Damage::Corrupt ? rc : SQLITE_OK;
}

std::string directoryOf(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A kept name that no file has yet.
std::string freeKeptName(const std::string &store) {
    const std::string base = keptNameOf(store, static_cast<long long>(std::time(nullptr)));
    std::string name = base;
    for (int n = 2; fileSize(name) >= 0 || fileSize(name + "-journal") >= 0; ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

}  // namespace

std::string keptNameOf(const std::string &store, long long seconds) {
    return store + ".damaged-" + utcText(static_cast<std::time_t>(seconds), "%Y%m%dT%H%M%SZ");
}

void recoverIfDamaged(const std::string &store, StoreClaim &claim, Trace *trace,
                      const void *handle) {
    auto tell = [&](const char *event, int rc, const std::string &message) {
        if (trace) trace->write(handle, kConnect, event, rc, message.c_str(), nullptr);
    };
    // A new or empty file is a store to be made, not a damaged one.
    const int64_t size = fileSize(store);
    if (size <= 0) return;
    const std::string marker = damageMarkerOf(store);
    std::string reason;
    int rc = SQLITE_CORRUPT;
    if (fileSize(marker) >= 0)
        reason = "a handle found the file damaged";
    else if ((rc = schemaDamage(store, reason)) == SQLITE_OK)
        return;
    if (!claim.held()) {
        tell("not-recovered", rc,
             reason +
                 "; not recovered: no lock beside the file (its directory cannot be "
                 "written, or another handle's recovery of it did not end)");
        return;
    }
    if (!claim.takeAlone()) {
        tell("not-recovered", rc, reason + "; not recovered: another handle has the file open");
        return;
    }
    const int64_t free = freeSpace(directoryOf(store));
    if (free >= 0 && free < 2 * size) {
        tell("not-recovered", SQLITE_FULL,
             reason +
                 "; not recovered: the directory has less free space than twice the "
                 "file's size");
        claim.shareAgain();
        return;
    }
    const std::string fresh = store + "-recovering";
    removeFile(fresh);
    removeFile(fresh + "-journal");
    Recovery recovery;
    if (!recoverStore(store, fresh, recovery)) {
        tell("not-recovered", rc, reason + "; not recovered: " + recovery.error);
        claim.shareAgain();
        return;
    }
    // The journal pairs with the damaged file: beside the new one SQLite would take it
    // for that file's own.
    const std::string kept = freeKeptName(store);
    const std::string journal = store + "-journal";
    if ((fileSize(journal) >= 0 && !renameFile(journal, kept + "-journal")) ||
        !replaceKeeping(store, fresh, kept)) {
        removeFile(fresh);
        tell("not-recovered", SQLITE_CANTOPEN,
             reason + "; not recovered: the new file could not be put in place");
        claim.shareAgain();
        return;
    }
    removeFile(marker);
    const size_t slash = kept.find_last_of("/\\");
    tell("recovered", rc,
         reason + "; kept as " + (slash == std::string::npos ? kept : kept.substr(slash + 1)) +
             "; " + recovery.summary() + " (those left only in the kept file)");
    claim.shareAgain();
}

}  // namespace drelm
