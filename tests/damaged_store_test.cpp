// A damaged store: the calls that meet the damage tell it (a count of 0, -1 for a
// write, one `damaged` line in the trace, a marker beside the file), the next connect
// keeps the damaged file beside the store and recovers into a new one every row that
// SQLite's recovery extension reads from it, and no recovery runs while another
// handle or process has the file open, or is killed half-way to a file that is not a
// store.
#include <sqlite3recover.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <thread>

#include "damage_kinds.h"
#include "support.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using damage::Kind;
using damage::readFile;
using damage::writeFile;
using test::Raw;
using test::Rows;

bool exists(const std::string &path) {
    return std::filesystem::exists(std::filesystem::u8path(path));
}

void setTrace(const char *value) {
#if defined(_WIN32)
    _putenv_s("DRELM_SQLITE_TRACE", value ? value : "");
#else
    if (value)
        setenv("DRELM_SQLITE_TRACE", value, 1);
    else
        unsetenv("DRELM_SQLITE_TRACE");
#endif
}

// The trace's lines of one event.
std::vector<std::string> traced(const std::string &trace, const std::string &event) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(trace));
    for (std::string line; std::getline(in, line);)
        if (line.find(" event=" + event + " ") != std::string::npos) lines.push_back(line);
    return lines;
}

// Whether a name is a kept file's: store.db.damaged-YYYYMMDDTHHMMSSZ.
bool keptName(const std::string &name) {
    const std::string prefix = "store.db.damaged-";
    if (name.size() != prefix.size() + 16 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = 0; i < 16; ++i) {
        const char c = name[prefix.size() + i];
        const char expected = i == 8 ? 'T' : i == 15 ? 'Z' : 'd';
        if (expected == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != expected)
            return false;
    }
    return true;
}

// The files beside the store whose names keep a damaged file.
std::vector<std::string> keptFiles(const test::TempDir &dir) {
    std::vector<std::string> kept;
    for (const auto &entry :
         std::filesystem::directory_iterator(std::filesystem::u8path(dir.path())))
        if (keptName(entry.path().filename().string())) kept.push_back(entry.path().string());
    return kept;
}

// The library's tables with what the store fixture holds in them, and the right table.
const char *const kRightTable = "rights_a";
const std::vector<std::pair<std::string, int>> kTables = {
    {"org_tab", 20},        {"dev_tab", 20},        {"devChan_tab", 60},     {"user_tab", 10},
    {"log_tab", 80},        {"local_tab", 0},       {"login_tab", 0},        {"node_tab", 20},
    {"alarminfo_tab", 600}, {"relatechan_tab", 80}, {"dubiousface_tab", 40}, {"targetface_tab", 40},
    {"record_tab", 60},     {kRightTable, 60},
};

// A store of a few pages per table: 512-byte pages, long texts.
void makeStore(const std::string &path) {
    {
        Raw raw(path);
        raw.exec("PRAGMA page_size=512; CREATE TABLE t(x); DROP TABLE t;");
    }
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
    ASSERT_EQ(kovi_SQLite_CreateTab(db), 0);
    ASSERT_EQ(kovi_SQLite_EndTransaction(db), 0);
    {
        Raw raw(path);
        const std::string n =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<";
        const std::string text = "replace(hex(zeroblob(40)), '0', 'x')";  // 80 characters
        raw.exec(n +
                 "20) INSERT INTO org_tab(orgId, parentId, orgName, orgDes) SELECT i, i/5, "
                 "'org '||i, " +
                 text + " FROM n");
        raw.exec(n +
                 "20) INSERT INTO dev_tab(devId, orgId, devIp, devTitle, description) SELECT "
                 "'dev-'||i, i, '10.0.0.'||i, 'device '||i, " +
                 text + " FROM n");
        raw.exec(n +
                 "60) INSERT INTO devChan_tab(orgId, devId, chanNum, chanName, typeName) "
                 "SELECT i%20, 'dev-'||(i%20), i%4, 'channel '||i, " +
                 text + " FROM n");
        raw.exec(n +
                 "10) INSERT INTO user_tab(userId, userName, loginName, address) SELECT i, "
                 "'user '||i, 'login'||i, " +
                 text + " FROM n");
        raw.exec(n +
                 "80) INSERT INTO log_tab(logTime, devId, logType, logContent, userName) SELECT "
                 "printf('2027-01-01 10:%02d:00', i%60), 'dev-'||(i%20), 1+i%3, " +
                 text + "||i, 'user '||(i%10) FROM n");
        raw.exec(n +
                 "20) INSERT INTO node_tab(nodeId, nodeType, nodeName, devName) SELECT i, 1+i%3, "
                 "'node '||i, " +
                 text + " FROM n");
        raw.exec(n +
                 "600) INSERT INTO alarminfo_tab(gId, devId, devChanNo, devName, alarmType, "
                 "dealType, startTime, remark) SELECT printf('g-%05d', i), 'dev-'||(i%20), i%8, "
                 "'camera '||i, 1+i%5, i%2, printf('2027-01-%02d %02d:00:00', 1+i%28, i%24), " +
                 text + "||i FROM n");
        raw.exec(n +
                 "80) INSERT INTO relatechan_tab(gId, chanNum, chanTitle, devId, type) SELECT "
                 "printf('g-%05d', i), i%4, 'title '||i, 'dev-'||(i%20), 1 FROM n");
        raw.exec(n +
                 "40) INSERT INTO dubiousface_tab(gId, dubiousId, count, imagePath) SELECT "
                 "printf('g-%05d', i), 'face '||i, i, " +
                 text + " FROM n");
        raw.exec(n +
                 "40) INSERT INTO targetface_tab(gId, personId, score, name, imagePath) SELECT "
                 "printf('g-%05d', i), i, i/4.0, 'person '||i, " +
                 text + " FROM n");
        raw.exec(n +
                 "60) INSERT INTO record_tab(devId, chanNo, recordType, startTime, endTime, "
                 "path, fileLength) SELECT 'dev-'||(i%20), i%4, 1, '2027-01-01 10:00:00', "
                 "'2027-01-01 11:00:00', " +
                 text + "||i, 1000+i FROM n");
    }
    ASSERT_EQ(kovi_SQLite_AddUserRightTab(db, kRightTable), 0);
    ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);
}

void damageStore(const std::string &path, Kind kind) {
    ASSERT_EQ(damage::apply(path, kind), "");
}

// What the store's tables of the library hold, row by row, as another program reads
// them: the tables that are there.
std::map<std::string, Rows> contents(const std::string &path) {
    Raw raw(path);
    std::map<std::string, Rows> tables;
    for (const auto &table : kTables)
        if (raw.scalar("SELECT count(*) FROM sqlite_schema WHERE type='table' AND name='" +
                       table.first + "'") == "1")
            tables[table.first] = raw.query("SELECT * FROM \"" + table.first + "\" ORDER BY id");
    return tables;
}

// What SQLite's recovery extension reads from a copy of `path`, into `out`.
void recoverDirectly(const std::string &path, const std::string &out) {
    const std::string copy = out + "-source";
    writeFile(copy, readFile(path));
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
    sqlite3_recover *recover = sqlite3_recover_init(db, "main", out.c_str());
    sqlite3_recover_config(recover, SQLITE_RECOVER_LOST_AND_FOUND,
                           const_cast<char *>("lost_and_found"));
    sqlite3_recover_run(recover);
    // A file without a database in it reads as nothing.
    const int rc = sqlite3_recover_finish(recover);
    EXPECT_TRUE(rc == SQLITE_OK || rc == SQLITE_NOTADB) << rc;
    sqlite3_close(db);
}

// The rows the library reports for each table, by its own calls; a Save call's count
// starts as -5, which no call may leave.
template <class Record, class Call>
int32_t whole(Call &&call) {
    Record filter = test::zeroed<Record>();
    return call(&filter);
}

// A returned array's length, the array released.
template <class Record, class Call>
int32_t returned(DbContext *db, Call &&call) {
    int32_t count = -5;
    Record *array = nullptr;
    EXPECT_EQ(call(&count, &array), 0);
    if (array) kovi_SQLite_FreeOrgDataSave(db, array);
    return count;
}

std::map<std::string, int32_t> listed(DbContext *db) {
    std::map<std::string, int32_t> counts;
    counts["org_tab"] =
        whole<OrgData>([&](OrgData *f) { return kovi_SQLite_SelectOrgData(db, f, 0, nullptr); });
    counts["dev_tab"] =
        whole<DevData>([&](DevData *f) { return kovi_SQLite_SelectDevData(db, f, 0, nullptr); });
    counts["devChan_tab"] = whole<ChanData>(
        [&](ChanData *f) { return kovi_SQLite_SelectChanData(db, f, 0, nullptr, 0); });
    counts["user_tab"] =
        whole<UserData>([&](UserData *f) { return kovi_SQLite_SelectUserData(db, f, 0, nullptr); });
    counts["log_tab"] =
        whole<LogData>([&](LogData *f) { return kovi_SQLite_SelectLogData(db, f, 0, nullptr); });
    counts["node_tab"] =
        whole<NodeData>([&](NodeData *f) { return kovi_SQLite_SelectNodeData(db, f, 0, nullptr); });
    counts["relatechan_tab"] = whole<RelateChanData>(
        [&](RelateChanData *f) { return kovi_SQLite_SelectRelateChanData(db, f, 0, nullptr); });
    counts["dubiousface_tab"] = whole<DubiousFaceData>(
        [&](DubiousFaceData *f) { return kovi_SQLite_SelectDubiousFaceData(db, f, 0, nullptr); });
    counts[kRightTable] = kovi_SQLite_SelectRightData(db, 0, 0, nullptr, kRightTable);
    // The alarms with dealType 0 (a condition of the count, 0 included): half of them.
    int32_t halfAlarms = -5;
    AlarmInfoData alarmFilter = test::zeroed<AlarmInfoData>();
    EXPECT_EQ(kovi_SQLite_GetAlarmCount(db, &alarmFilter, &halfAlarms), 0);
    counts["alarminfo_tab"] =
        returned<AlarmInfoData>(db, [&](int32_t *count, AlarmInfoData **array) {
            return kovi_SQLite_SelectAlarmInfoDataSave(db, &alarmFilter, count, array, 1, 0);
        });
    // Counted through its index, which may be whole beside a damaged table.
    EXPECT_GE(halfAlarms, 0);
    TargetFaceData faceFilter = test::zeroed<TargetFaceData>();
    counts["targetface_tab"] =
        returned<TargetFaceData>(db, [&](int32_t *count, TargetFaceData **array) {
            return kovi_SQLite_SelectTargetFaceDataSave(db, &faceFilter, count, array);
        });
    RecordData recordFilter = test::zeroed<RecordData>();
    recordFilter.chanNo = recordFilter.recordType = -1;
    counts["record_tab"] = returned<RecordData>(db, [&](int32_t *count, RecordData **array) {
        return kovi_SQLite_SelectRecordDataSave(db, &recordFilter, count, array);
    });
    return counts;
}

struct DamageCase {
    const char *name;
    Kind kind;
    const char *toldTable;  // the table whose listing must meet the damage; null: any
    int starts;             // connects until the store is recovered
    // The schema is lost: SQLite's recovery places no row in a table, and the library
    // gives each of the thirteen tables back every row it had.
    bool schemaLost = false;
};

void PrintTo(const DamageCase &c, std::ostream *out) {
    *out << c.name;
}

class DamagedStore : public ::testing::TestWithParam<DamageCase> {
  protected:
    void TearDown() override { setTrace(nullptr); }
    test::TempDir dir;
    std::string path = dir.file("store.db");
    std::string trace = dir.file("trace.log");
};

// One start meets the damage (unless the schema itself cannot be read), the next
// recovers; the new store holds exactly what SQLite's recovery reads from the kept
// file, in the library's schema, and a later start finds nothing to recover.
TEST_P(DamagedStore, IsToldKeptAndRecovered) {
    const DamageCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeStore(path));
    const std::map<std::string, Rows> pristine = contents(path);
    ASSERT_NO_FATAL_FAILURE(damageStore(path, c.kind));
    setTrace(trace.c_str());

    std::vector<std::string> acknowledged;  // alarms added with 0 while damaged
    for (int start = 1; start < c.starts; ++start) {
        DbContext *db = nullptr;
        ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
        const std::map<std::string, int32_t> counts = listed(db);
        bool told = false;
        for (const auto &table : kTables) {
            if (table.second == 0) continue;
            const int32_t count = counts.at(table.first);
            // A listing that meets the damage shows nothing, not part of the table.
            EXPECT_TRUE(count == 0 || count == table.second) << table.first << ": " << count;
            if (count == 0) told = true;
            if (c.toldTable && table.first == c.toldTable) EXPECT_EQ(count, 0) << table.first;
        }
        EXPECT_TRUE(told) << "no listing met the damage";
        // A write that scans the damaged table fails.
        if (c.toldTable && std::string(c.toldTable) == "alarminfo_tab") {
            AlarmInfoData filter = test::zeroed<AlarmInfoData>();
            test::setText(filter.devIp, "none");
            EXPECT_EQ(kovi_SQLite_DelAlarmInfoData(db, &filter), -1);
        }
        if (c.toldTable && std::string(c.toldTable) == "log_tab") {
            LogData filter = test::zeroed<LogData>();
            test::setText(filter.operationType, "none");  // no index serves it
            EXPECT_EQ(kovi_SQLite_DelLogData(db, &filter), -1);
        }
        // SQLite refuses every statement of a transaction after one met a damaged page;
        // once the worker has ended it, an add away from the damage is made, and is
        // then in the recovered store.
        AlarmInfoData alarm = test::zeroed<AlarmInfoData>();
        test::setText(alarm.gId, "added while damaged");
        if (test::eventually([&] { return kovi_SQLite_AddAlarmInfoData(db, &alarm) == 0; },
                             std::chrono::milliseconds(500)))
            acknowledged.push_back(alarm.gId);
        if (c.toldTable) EXPECT_FALSE(acknowledged.empty());
        EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
        const std::vector<std::string> damaged = traced(trace, "damaged");
        ASSERT_EQ(damaged.size(), 1u) << readFile(trace);
        EXPECT_NE(damaged[0].find("message=\"database disk image is malformed"), std::string::npos)
            << damaged[0];
        EXPECT_TRUE(exists(path + "-damaged")) << "the file was not marked";
        EXPECT_TRUE(traced(trace, "recovered").empty());
    }

    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
    const std::vector<std::string> recovered = traced(trace, "recovered");
    ASSERT_EQ(recovered.size(), 1u) << readFile(trace);
    EXPECT_FALSE(exists(path + "-damaged"));
    const std::vector<std::string> kept = keptFiles(dir);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(recovered[0].find("kept as " + std::filesystem::path(kept[0]).filename().string()),
              std::string::npos)
        << recovered[0];

    // The library's calls see the recovered rows.
    const std::map<std::string, int32_t> counts = listed(db);
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    setTrace(nullptr);

    const std::string direct = dir.file("direct.db");
    ASSERT_NO_FATAL_FAILURE(recoverDirectly(kept[0], direct));
    std::map<std::string, Rows> expected = contents(direct);
    const std::map<std::string, Rows> actual = contents(path);
    int64_t placed = 0;  // rows SQLite could not place that the library did
    for (const auto &table : kTables) {
        SCOPED_TRACE(table.first);
        // The thirteen tables are there whatever was read; a right table when it was.
        const bool fixed = table.first != kRightTable;
        ASSERT_EQ(actual.count(table.first), fixed || expected.count(table.first));
        if (!actual.count(table.first)) continue;
        const Rows &rows = actual.at(table.first);
        if (c.schemaLost && fixed) {
            EXPECT_TRUE(expected[table.first].empty());
            EXPECT_TRUE(rows == pristine.at(table.first))
                << rows.size() << " rows beside " << pristine.at(table.first).size() << " before";
        } else {
            EXPECT_TRUE(rows == expected[table.first])
                << rows.size() << " rows beside " << expected[table.first].size()
                << " read directly";
        }
        placed += static_cast<int64_t>(rows.size() - expected[table.first].size());
        EXPECT_NE(recovered[0].find(" " + table.first + "=" + std::to_string(rows.size())),
                  std::string::npos)
            << recovered[0];
        if (counts.count(table.first))
            EXPECT_EQ(counts.at(table.first), static_cast<int32_t>(rows.size()));
    }
    for (const std::string &gId : acknowledged)
        EXPECT_EQ(Raw(path).scalar("SELECT count(*) FROM alarminfo_tab WHERE gId='" + gId + "'"),
                  "1");
    {
        Raw raw(direct);
        const bool lost =
            raw.scalar("SELECT count(*) FROM sqlite_schema WHERE name='lost_and_found'") == "1";
        const int64_t rows =
            lost ? std::stoll(raw.scalar("SELECT count(*) FROM lost_and_found")) : 0;
        EXPECT_NE(recovered[0].find(" lost_and_found=" + std::to_string(rows - placed) + " "),
                  std::string::npos)
            << recovered[0];
    }

    Raw store(path);
    EXPECT_EQ(store.scalar("PRAGMA integrity_check"), "ok");
    // The library's schema and nothing else: lost_and_found stays in the kept file.
    EXPECT_EQ(store.scalar("SELECT count(*) FROM sqlite_schema WHERE type='table'"),
              std::to_string(actual.size()));
    EXPECT_EQ(store.scalar("SELECT count(*) FROM sqlite_schema WHERE type='index'"), "8");

    // Nothing more to recover.
    setTrace(trace.c_str());
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    EXPECT_EQ(traced(trace, "recovered").size(), 1u);
    EXPECT_EQ(keptFiles(dir).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedStore,
    ::testing::Values(DamageCase{"AlarmPage", Kind::AlarmPage, "alarminfo_tab", 2},
                      DamageCase{"InnerPage", Kind::InnerPage, "alarminfo_tab", 2},
                      DamageCase{"LogPage", Kind::LogPage, "log_tab", 2},
                      DamageCase{"ZeroedPages", Kind::ZeroedPages, nullptr, 2},
                      DamageCase{"ZeroedHeader", Kind::ZeroedHeader, nullptr, 1},
                      // The right table, made last, has its schema entry near the end.
                      DamageCase{"FileCut", Kind::FileCut, nullptr, 1},
                      DamageCase{"SchemaPage", Kind::SchemaPage, nullptr, 1, true},
                      DamageCase{"Overwritten", Kind::Overwritten, nullptr, 1}),
    [](const ::testing::TestParamInfo<DamageCase> &kind) { return std::string(kind.param.name); });

class DamagedStoreHeld : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(makeStore(path));
        ASSERT_NO_FATAL_FAILURE(damageStore(path, Kind::AlarmPage));
        setTrace(trace.c_str());
    }
    void TearDown() override { setTrace(nullptr); }
    // A connect while the file is held leaves it as it is, and says why.
    void expectLeftAsItIs() {
        const std::string before = readFile(path);
        DbContext *db = nullptr;
        ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
        const std::vector<std::string> refused = traced(trace, "not-recovered");
        ASSERT_EQ(refused.size(), 1u) << readFile(trace);
        EXPECT_NE(refused[0].find("another handle has the file open"), std::string::npos);
        EXPECT_TRUE(keptFiles(dir).empty());
        EXPECT_TRUE(traced(trace, "recovered").empty());
        EXPECT_EQ(listed(db).at("alarminfo_tab"), 0) << "the damage is still told";
        EXPECT_EQ(kovi_SQLite_DisConnect(db), 0) << readFile(trace);
        EXPECT_TRUE(readFile(path) == before);
        EXPECT_TRUE(exists(path + "-damaged"));
    }
    // Once the file is free, the next connect recovers it.
    void expectRecoveredOnceFree() {
        DbContext *db = nullptr;
        ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
        EXPECT_EQ(traced(trace, "recovered").size(), 1u) << readFile(trace);
        EXPECT_EQ(keptFiles(dir).size(), 1u);
        EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    }
    test::TempDir dir;
    std::string path = dir.file("store.db");
    std::string trace = dir.file("trace.log");
};

TEST_F(DamagedStoreHeld, ByAnotherHandleIsNotRecovered) {
    DbContext *holder = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &holder), 0);
    EXPECT_EQ(listed(holder).at("alarminfo_tab"), 0);  // meets the damage and marks the file
    ASSERT_TRUE(exists(path + "-damaged"));
    ASSERT_NO_FATAL_FAILURE(expectLeftAsItIs());
    EXPECT_EQ(kovi_SQLite_DisConnect(holder), 0);
    expectRecoveredOnceFree();
}

#ifndef _WIN32
// A process that holds the file through the library (a writer adding organisations).
TEST_F(DamagedStoreHeld, ByAnotherProcessIsNotRecovered) {
    pid_t writer = -1;
    const int output = test::spawnWithOutput({DRELM_CRASH_WRITER, path}, &writer);
    ASSERT_GE(output, 0);
    char line[64];
    ASSERT_GT(read(output, line, sizeof line), 0) << "the writer never wrote";
    // As a handle that met the damage would have marked it.
    std::ofstream(path + "-damaged") << "malformed\n";
    kill(writer, SIGSTOP);  // the file stays as it is while it is compared
    expectLeftAsItIs();
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    close(output);
    expectRecoveredOnceFree();
}

// A process killed at any moment of a recovery leaves a store at the path: the damaged
// file (still marked) or the whole recovered one; the next connect finishes the work.
TEST(Crash, DuringRecoveryLeavesTheDamagedOrTheRecoveredStoreAtThePath) {
    test::TempDir dir;
    const std::string path = dir.file("store.db");
    ASSERT_NO_FATAL_FAILURE(makeStore(path));
    {
        Raw raw(path);  // enough rows for the recovery to take a while
        raw.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<10000) "
            "INSERT INTO alarminfo_tab(gId, remark) SELECT 'bulk '||i, "
            "replace(hex(zeroblob(100)), '0', 'y') FROM n");
    }
    ASSERT_NO_FATAL_FAILURE(damageStore(path, Kind::AlarmPage));
    const std::string damaged = readFile(path);
    const std::string direct = dir.file("direct.db");
    ASSERT_NO_FATAL_FAILURE(recoverDirectly(path, direct));
    const std::string alarms = Raw(direct).scalar("SELECT count(*) FROM alarminfo_tab");
    // How long a recovery takes here, on a copy: the kills are spread over it.
    const std::string copy = dir.file("copy.db");
    writeFile(copy, damaged);
    std::ofstream(copy + "-damaged") << "malformed\n";
    const auto started = std::chrono::steady_clock::now();
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(copy.c_str(), &db), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    ASSERT_FALSE(exists(copy + "-damaged"));
    int before = 0, after = 0;
    for (int percent = 0; percent <= 150; percent += 25) {
        const auto delay = took * percent / 100;
        SCOPED_TRACE(::testing::Message() << "killed after " << delay.count() << " ms");
        std::filesystem::remove(path + "-journal");
        writeFile(path, damaged);
        std::ofstream(path + "-damaged") << "malformed\n";
        for (const std::string &kept : keptFiles(dir)) std::filesystem::remove(kept);
        pid_t writer = -1;
        const int output = test::spawnWithOutput({DRELM_CRASH_WRITER, path}, &writer);
        ASSERT_GE(output, 0);
        std::this_thread::sleep_for(delay);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        close(output);
        ASSERT_TRUE(exists(path));
        if (readFile(path) == damaged) {
            ++before;
            EXPECT_TRUE(exists(path + "-damaged")) << "the damaged file lost its marker";
        } else {
            ++after;
            Raw raw(path);
            EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
            EXPECT_EQ(raw.scalar("SELECT count(*) FROM alarminfo_tab"), alarms);
            EXPECT_EQ(keptFiles(dir).size(), 1u);
        }
    }
    std::cout << "a recovery took " << took.count() << " ms; killed before the swap " << before
              << " times, after it " << after << "\n";
    // The last round's connect completes whatever the kill left.
    db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    EXPECT_FALSE(exists(path + "-damaged"));
    EXPECT_EQ(Raw(path).scalar("SELECT count(*) FROM alarminfo_tab"), alarms);
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find("-recovering"), std::string::npos)
            << entry.path() << " left behind";
}
#endif

}  // namespace
