// What the library gives back from a damaged store, beside SQLite's own recovery of
// the same file in the same run.
//
//   drelm_recovery [directory] [alarms]
//
// First, per kind of damage (tests/damage_kinds.h) on a store of 10^5 alarms, 10^4 log
// entries, 100 organisations and 2000 related channels and faces: one start that lists
// every table through the library (meeting the damage), one that recovers; the rows
// per table that the new store holds beside what SQLite's recovery extension reads from
// the kept file (its lost_and_found apart; tables empty in both left out), and whether the new
// store passes integrity_check. Then the time to recover a store of `alarms` alarms (10^6 by
// default) at a connect, beside the extension alone on a copy of the same file.
#include <sqlite3.h>
#include <sqlite3recover.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "DrelmSQLite.h"
#include "damage_kinds.h"
#include "fixture.h"
#include "harness.h"

namespace {

// These names are pasted into SQL unquoted, so each must be a plain identifier. A name the file
// doesn't have makes the prepare in scalar fail and counts as -1.
const char *const kTables[] = {
    "org_tab",         "dev_tab",        "devChan_tab", "user_tab",      "log_tab",
    "local_tab",       "login_tab",      "node_tab",    "alarminfo_tab", "relatechan_tab",
    "dubiousface_tab", "targetface_tab", "record_tab",
};

// Gives the first column of the first row, or -1 when the open, the prepare or the step fails.
// Counts are never negative, so callers can tell a table that can't be read (-1) from an empty one
// (0). The read-only open also keeps a missing file from being created.
int64_t scalar(const std::string &path, const std::string &sql) {
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    int64_t value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    // The statement goes first, because sqlite3_close refuses a connection that still has one.
    // Finalizing null does nothing, so the failure paths can share these lines.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// Takes only the first row of the check: "ok" for a sound file, otherwise the first problem or
// group of problems SQLite reports. "unreadable" remains when no row could be had at all.
std::string integrity(const std::string &path) {
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    std::string result = "unreadable";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        result = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
    // The text column belongs to the statement, so it has to be copied into result before this
    // call.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// SQLite's recovery extension alone, from a copy of `path` into `out`; its result code.
int recoverDirectly(const std::string &path, const std::string &out) {
    // Works on a copy because this connection may write, and the kept file should stay as the
    // library left it. The name begins with that of out, so removeStore(out) sweeps it up as well.
    const std::string copy = out + "-source";
    perf::copyFile(path, copy);
    // Without this, a run that fails early would leave the previous kind's output to be counted as
    // this one's.
    perf::removeFile(out);
    sqlite3 *db = nullptr;
    if (sqlite3_open(copy.c_str(), &db) != SQLITE_OK) return SQLITE_CANTOPEN;
    sqlite3_recover *recover = sqlite3_recover_init(db, "main", out.c_str());
    // Rows the extension can't assign to a table go into one of this name, which damageKinds
    // counts separately.
    sqlite3_recover_config(recover, SQLITE_RECOVER_LOST_AND_FOUND,
                           const_cast<char *>("lost_and_found"));
    sqlite3_recover_run(recover);
    // The results of config and run can be ignored: the handle keeps the first error and finish
    // returns it. It must also come before the close of the connection it reads from.
    const int rc = sqlite3_recover_finish(recover);
    sqlite3_close(db);
    perf::removeFile(copy);
    return rc;
}

// Lists every table through the library: the calls that meet the damage tell it.
void listEverything(DbContext *db) {
    OrgData org{};
    DevData dev{};
    ChanData chan{};
    UserData user{};
    LogData log{};
    NodeData node{};
    AlarmInfoData alarm{};
    RelateChanData relate{};
    DubiousFaceData dubious{};
    kovi_SQLite_SelectOrgData(db, &org, 0, nullptr);
    kovi_SQLite_SelectDevData(db, &dev, 0, nullptr);
    kovi_SQLite_SelectChanData(db, &chan, 0, nullptr, 0);
    kovi_SQLite_SelectUserData(db, &user, 0, nullptr);
    kovi_SQLite_SelectLogData(db, &log, 0, nullptr);
    kovi_SQLite_SelectNodeData(db, &node, 0, nullptr);
    kovi_SQLite_SelectAlarmInfoData(db, &alarm, 0, nullptr);
    kovi_SQLite_SelectRelateChanData(db, &relate, 0, nullptr);
    kovi_SQLite_SelectDubiousFaceData(db, &dubious, 0, nullptr);
    int32_t count = 0;
    // Starts null so that the test after the call shows whether there is a list to free, even if
    // the call failed. The same holds for targets below.
    AlarmInfoData *alarms = nullptr;
    kovi_SQLite_SelectAlarmInfoDataSave(db, &alarm, &count, &alarms, 1, 0);
    if (alarms) kovi_SQLite_FreeAlarmInfoDataSave(db, alarms);
    TargetFaceData target{};
    TargetFaceData *targets = nullptr;
    kovi_SQLite_SelectTargetFaceDataSave(db, &target, &count, &targets);
    if (targets) kovi_SQLite_FreeTargetFaceDataSave(db, targets);
}

// Matches "recovery-store.db.damaged-" and whatever follows, but not the "-damaged" marker
// largeStore writes, nor a journal. Gives "" if nothing matches. Directory order is unspecified,
// so callers clear old files first to avoid picking up an earlier run's.
std::string keptFile(const std::string &path) {
    const std::filesystem::path store(path);
    for (const auto &entry : std::filesystem::directory_iterator(store.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(store.filename().string() + ".damaged-", 0) == 0 &&
            name.find("-journal") == std::string::npos)
            return entry.path().string();
    }
    return "";
}

// Deletes by name prefix, which takes the journals, kept files and marker along with the store.
// Store names must therefore not be prefixes of one another: "recovery-large.db" leaves
// "recovery-large-direct.db" alone.
void removeStore(const std::string &path) {
    const std::filesystem::path store(path);
    for (const auto &entry : std::filesystem::directory_iterator(store.parent_path()))
        if (entry.path().filename().string().rfind(store.filename().string(), 0) == 0)
            std::filesystem::remove(entry.path());
}

// Connects and disconnects; true when the trace says the connect recovered the file.
bool start(const std::string &path, const std::string &trace, bool list) {
    // The search below begins at this offset, so a recovery traced by an earlier start isn't
    // credited to this one.
    const auto before = damage::readFile(trace).size();
    DbContext *db = nullptr;
    if (kovi_SQLite_Connect(path.c_str(), &db) != 0) return false;
    if (list) listEverything(db);
    kovi_SQLite_DisConnect(db);
    return damage::readFile(trace).find(" event=recovered ", before) != std::string::npos;
}

void damageKinds(const std::string &directory) {
    const std::string pristine = directory + "/recovery-pristine.db";
    perf::buildFile(pristine, perf::Contents{100, 100000, 10000, 2000});
    const std::string path = directory + "/recovery-store.db";
    const std::string trace = directory + "/recovery-trace.log";
    const std::string direct = directory + "/recovery-direct.db";
    std::printf("%-13s %-15s %9s %9s  %s\n", "damage", "table", "library", "sqlite", "");
    for (const damage::KindName &kind : damage::kKinds) {
        // Every kind begins from a fresh copy of the pristine file, so damage doesn't add up and
        // keptFile can't find the previous kind's file.
        removeStore(path);
        perf::copyFile(pristine, path);
        const std::string error = damage::apply(path, kind.kind);
        if (!error.empty()) {
            std::printf("%-13s %s\n", kind.name, error.c_str());
            continue;
        }
        perf::removeFile(trace);
        // A recovery during the first start, listing included, is reported as start 1. Otherwise a
        // second start only connects, and success there is reported as start 2.
        int starts = 1;
        if (!start(path, trace, true)) {
            ++starts;
            if (!start(path, trace, false)) {
                std::printf("%-13s not recovered\n", kind.name);
                continue;
            }
        }
        const std::string kept = keptFile(path);
        const int rc = recoverDirectly(kept, direct);
        if (rc != SQLITE_OK)
            std::printf("%-13s SQLite's recovery alone: %s\n", kind.name, sqlite3_errstr(rc));
        for (const char *table : kTables) {
            const int64_t ours = scalar(path, std::string("SELECT count(*) FROM ") + table);
            const int64_t theirs = scalar(direct, std::string("SELECT count(*) FROM ") + table);
            // Skips 0 beside 0 and 0 beside -1. A library count of -1 is still printed, so a table
            // unreadable in the new store shows up.
            if (ours == 0 && theirs <= 0) continue;
            std::printf(
                "%-13s %-15s %9lld %9lld%s\n", kind.name, table, static_cast<long long>(ours),
                static_cast<long long>(theirs < 0 ? 0 : theirs), ours < theirs ? "  FEWER" : "");
        }
        // A missing table gives -1, printed as 0 below.
        const int64_t lost = scalar(direct, "SELECT count(*) FROM lost_and_found");
        std::printf("%-13s %-15s %9s %9lld  recovered at start %d; integrity_check: %s\n",
                    kind.name, "lost_and_found", "-", static_cast<long long>(lost < 0 ? 0 : lost),
                    starts, integrity(path).c_str());
    }
    removeStore(path);
    removeStore(direct);
    removeStore(pristine);
    perf::removeFile(trace);
}

void largeStore(const std::string &directory, int64_t alarms) {
    const std::string path = directory + "/recovery-large.db";
    const std::string trace = directory + "/recovery-trace.log";
    const std::string direct = directory + "/recovery-large-direct.db";
    removeStore(path);
    perf::buildFile(path, perf::Contents{100, alarms, 10000, 2000});
    const std::string error = damage::apply(path, damage::Kind::AlarmPage);
    if (!error.empty()) {
        std::printf("cannot damage the large store: %s\n", error.c_str());
        return;
    }
    // This start lists nothing, so the marker beside the store is all that accompanies the page
    // damage when the connect begins.
    damage::writeFile(path + "-damaged", "marked\n");
    // Measured before the start, since afterwards the path holds the new store.
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
    perf::removeFile(trace);
    // The time covers the connect, the disconnect and two reads of the trace. The extension's time
    // likewise includes copying the file and deleting the copy.
    const auto started = perf::Clock::now();
    const bool recovered = start(path, trace, false);
    const double library = perf::secondsSince(started);
    const std::string kept = keptFile(path);
    const auto directStarted = perf::Clock::now();
    const bool directDone = recoverDirectly(kept, direct) == SQLITE_OK;
    const double raw = perf::secondsSince(directStarted);
    const auto checkStarted = perf::Clock::now();
    const std::string check = integrity(path);
    const double checking = perf::secondsSince(checkStarted);
    std::printf("\n%lld alarms, a file of %.0f MB, one alarm page overwritten:\n",
                static_cast<long long>(alarms), double(size) / 1e6);
    std::printf("  library, connect that recovers:  %s (%s; alarms back %lld)\n",
                perf::formatTime(library).c_str(), recovered ? "recovered" : "NOT RECOVERED",
                static_cast<long long>(scalar(path, "SELECT count(*) FROM alarminfo_tab")));
    std::printf("  SQLite's recovery extension alone: %s (%s; alarms %lld)\n",
                perf::formatTime(raw).c_str(), directDone ? "done" : "FAILED",
                static_cast<long long>(scalar(direct, "SELECT count(*) FROM alarminfo_tab")));
    std::printf("  integrity_check of the new store: %s (%s)\n", check.c_str(),
                perf::formatTime(checking).c_str());
    removeStore(path);
    removeStore(direct);
    perf::removeFile(trace);
}

}  // namespace

int main(int argc, char **argv) {
    const std::string directory = argc > 1 ? argv[1] : "/tmp";
    const int64_t alarms = argc > 2 ? std::atoll(argv[2]) : 1000000;
    // Must be the same path damageKinds and largeStore build, or start would find no event and
    // report no recovery. The variable is set before the first connect.
    const std::string trace = directory + "/recovery-trace.log";
#if defined(_WIN32)
    _putenv_s("DRELM_SQLITE_TRACE", trace.c_str());
#else
    setenv("DRELM_SQLITE_TRACE", trace.c_str(), 1);
#endif
    damageKinds(directory);
    largeStore(directory, alarms);
    return 0;
}
