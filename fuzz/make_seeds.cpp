// Writes the seed files of the file target into a directory: a database as the
// library makes it, with rows in every table and two right tables, and databases that
// other programs could have left under the same table names: cells of every type and
// size, tables of fewer or more columns, views in place of tables, triggers that act
// on the library's updates, a write-ahead-log file. Pages are small to keep the seeds
// small. Usage: drelm_fuzz_seeds <directory>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DrelmSQLite.h"

namespace {

[[noreturn]] void die(const std::string &what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

void exec(sqlite3 *db, const std::string &sql) {
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        die(sql + ": " + (error ? error : ""));
}

// A new file with 512-byte pages, open through plain SQLite.
sqlite3 *fresh(const std::string &path) {
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        std::remove((path + suffix).c_str());
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("cannot open " + path);
    exec(db, "PRAGMA page_size=512; CREATE TABLE seed(x); DROP TABLE seed;");
    return db;
}

void finish(sqlite3 *db) {
    exec(db, "VACUUM");
    sqlite3_close(db);
}

template <size_t N>
void put(char (&field)[N], const char *text) {
    std::snprintf(field, N, "%s", text);
}

template <class Record>
Record zero() {
    Record r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// Rows in every table through the library itself.
void libraryFile(const std::string &path) {
    finish(fresh(path));
    char *here = getcwd(nullptr, 0);
    DbContext *db = nullptr;
    if (kovi_SQLite_Connect(path.c_str(), &db) != 0) die("cannot connect to " + path);
    if (here && chdir(here) != 0) die("cannot return to the directory");
    std::free(here);
    kovi_SQLite_CreateTab(db);
    for (int i = 1; i <= 2; ++i) {
        OrgData org = zero<OrgData>();
        org.orgId = i;
        put(org.orgName, "head office");
        kovi_SQLite_AddOrgData(db, &org);
        DevData dev = zero<DevData>();
        put(dev.devId, i == 1 ? "nvr-01" : "ipc-\xE7\x8E\x8B");
        put(dev.devIp, "192.0.2.10");
        put(dev.userRight, "admin");
        dev.orgId = 1;
        dev.devPort = 8000;
        kovi_SQLite_AddDevData(db, &dev);
        ChanData chan = zero<ChanData>();
        put(chan.chanId, i == 1 ? "c1" : "c2");
        put(chan.devId, "nvr-01");
        put(chan.chanName, "gate");
        chan.chanType = 1;
        chan.chanNum = i;
        kovi_SQLite_AddChanData(db, &chan);
        UserData user = zero<UserData>();
        user.userId = i;
        put(user.userName, "operator");
        kovi_SQLite_AddUserData(db, &user);
        LogData log = zero<LogData>();
        put(log.logTime, "2024-01-01 10:00:00");
        put(log.devId, "12");
        put(log.logContent, "login");
        kovi_SQLite_AddLogData(db, &log);
        NodeData node = zero<NodeData>();
        node.nodeId = i;
        node.devId = 12;
        node.nodeType = 2;
        put(node.nodeName, "door");
        kovi_SQLite_AddNodeData(db, &node);
        AlarmInfoData alarm = zero<AlarmInfoData>();
        put(alarm.gId, i == 1 ? "g1" : "g2");
        put(alarm.devId, "nvr-01");
        put(alarm.startTime, "2024-01-01 10:00:00");
        alarm.devChanNo = 1;
        alarm.alarmType = 3;
        alarm.dealType = i - 1;
        kovi_SQLite_AddAlarmInfoData(db, &alarm);
        RelateChanData related = zero<RelateChanData>();
        put(related.gId, "g1");
        related.chanId = i;
        kovi_SQLite_AddRelateChanData(db, &related);
        DubiousFaceData dubious = zero<DubiousFaceData>();
        put(dubious.gId, "g1");
        put(dubious.dubiousId, "f1");
        dubious.count = 2;
        kovi_SQLite_AddDubiousFaceData(db, &dubious);
        TargetFaceData target = zero<TargetFaceData>();
        put(target.gId, "g1");
        target.personId = i;
        target.score = 0.875f;
        target.sex = 1;
        kovi_SQLite_AddTargetFaceData(db, &target);
        RecordData record = zero<RecordData>();
        put(record.devId, "nvr-01");
        put(record.startTime, i == 1 ? "2024-01-01 10:00:00" : "2024-01-01 11:00:00");
        record.chanNo = 1;
        record.fileLength = i == 1 ? 0 : 4096;
        kovi_SQLite_AddRecordData(db, &record);
    }
    LoginData login = zero<LoginData>();
    put(login.userName, "operator");
    kovi_SQLite_AddLoginData(db, &login);
    LocalConfigData local = zero<LocalConfigData>();
    put(local.recordPath, "/var/rec");
    local.treeLevel = 3;
    kovi_SQLite_AddLocalConfigData(db, &local);
    kovi_SQLite_AddUserRightTab(db, "rights");
    kovi_SQLite_AddUserRightTab(db, "user1");
    kovi_SQLite_AddRightDataEx(db, "user1", 7, 100);
    kovi_SQLite_DisConnect(db);
    sqlite3 *raw = nullptr;
    if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) die("cannot reopen " + path);
    finish(raw);
}

const char *const kTables[] = {
    "org_tab",         "dev_tab",        "devChan_tab", "user_tab",      "log_tab",
    "local_tab",       "login_tab",      "node_tab",    "alarminfo_tab", "relatechan_tab",
    "dubiousface_tab", "targetface_tab", "record_tab",  "rights"};

// The library's file, then in each of the given tables a row per value, every column
// holding that value.
void oddCellsFile(const std::string &path, const std::vector<const char *> &tables,
                  const std::vector<const char *> &values) {
    libraryFile(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("cannot open " + path);
    for (const char *table : tables) {
        std::string t = std::string("\"") + table + "\"";
        sqlite3_stmt *columns = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT * FROM " + t).c_str(), -1, &columns, nullptr) !=
            SQLITE_OK)
            die("no table " + t);
        int n = sqlite3_column_count(columns);
        std::string names;
        for (int c = 1; c < n; ++c)
            names += std::string(c > 1 ? ", " : "") + sqlite3_column_name(columns, c);
        sqlite3_finalize(columns);
        for (const char *value : values) {
            std::string row;
            for (int c = 1; c < n; ++c) row += std::string(c > 1 ? ", " : "") + value;
            exec(db, "INSERT INTO " + t + "(" + names + ") VALUES(" + row + ")");
        }
    }
    finish(db);
}

// Tables under the fixed names with other shapes: two columns, sixty columns, views.
void shapesFile(const std::string &path, int shape) {
    sqlite3 *db = fresh(path);
    for (const char *table : kTables) {
        std::string t = std::string("\"") + table + "\"";
        if (shape == 0) {
            exec(db, "CREATE TABLE " + t + "(id INTEGER PRIMARY KEY, a)");
            exec(db, "INSERT INTO " + t + "(a) VALUES('only'), (x'41004200'), (NULL)");
        } else if (shape == 1) {
            std::string columns = "id INTEGER PRIMARY KEY";
            for (int c = 0; c < 60; ++c) columns += ", c" + std::to_string(c);
            exec(db, "CREATE TABLE " + t + "(" + columns + ")");
            exec(db, "INSERT INTO " + t + "(c0, c59) VALUES('first', 'last')");
        } else {
            exec(db, "CREATE VIEW " + t + " AS SELECT 1 AS id, 'view' AS a, 2 AS b");
        }
    }
    finish(db);
}

// The library's tables with triggers on them: an update that fails, an insert that
// writes elsewhere, and an index.
void triggersFile(const std::string &path) {
    libraryFile(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("cannot open " + path);
    exec(db,
         "CREATE TRIGGER refuse BEFORE UPDATE ON org_tab BEGIN SELECT RAISE(ABORT, 'no'); END;"
         "CREATE TRIGGER copy AFTER INSERT ON dev_tab BEGIN INSERT INTO log_tab(logContent) "
         "VALUES(new.devId); END;"
         "CREATE TRIGGER wipe AFTER UPDATE ON devChan_tab BEGIN DELETE FROM alarminfo_tab; END;"
         "CREATE INDEX byGid ON alarminfo_tab(gId);");
    finish(db);
}

void walFile(const std::string &path) {
    libraryFile(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("cannot open " + path);
    exec(db, "PRAGMA journal_mode=WAL");
    sqlite3_close(db);
    for (const char *suffix : {"-wal", "-shm"}) std::remove((path + suffix).c_str());
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) die("usage: drelm_fuzz_seeds <directory>");
    // The library resolves a relative path against its executable's directory.
    char *absolute = realpath(argv[1], nullptr);
    if (!absolute) die(std::string("no directory ") + argv[1]);
    std::string dir = absolute;
    std::free(absolute);
    libraryFile(dir + "/library.seed");
    // Cells of every type: blobs with NULs, integers and reals at their extremes, NULL,
    // numbers as text; and texts longer than their fields, cut inside a character.
    oddCellsFile(dir + "/odd-cells.seed",
                 {"dev_tab", "devChan_tab", "log_tab", "alarminfo_tab", "targetface_tab",
                  "record_tab", "rights"},
                 {"x'00ff00'", "9223372036854775807", "-9223372036854775808", "1e308", "-0.0",
                  "NULL", "'2147483648'", "' -12abc'", "'nan'", "x''"});
    oddCellsFile(dir + "/long-cells.seed", {"org_tab", "log_tab", "alarminfo_tab"},
                 {"printf('%.70c', 'x') || '\xE7\x8E\x8B'",
                  "replace(printf('%.30c', 'x'), 'x', '\xE7\x8E\x8B')"});
    shapesFile(dir + "/two-columns.seed", 0);
    shapesFile(dir + "/sixty-columns.seed", 1);
    shapesFile(dir + "/views.seed", 2);
    triggersFile(dir + "/triggers.seed");
    walFile(dir + "/wal.seed");
    return 0;
}
