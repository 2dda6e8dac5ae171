// drelm-store's commands on stores made by the library: healthy ones, ones another
// program changed, damaged ones; its exit codes, its --json documents, the user's paths,
// and the online copy made while a client thread keeps adding alarms.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "DrelmSQLite.h"
#include "damage_kinds.h"
#include "json_reader.h"
#include "store/backup.h"
#include "store/tool.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using test::JsonValue;
using test::Raw;
using test::TempDir;

struct ToolRun {
    int exit = -1;
    std::string out, err;
    JsonValue json;  // the output read as JSON, when it is
    bool parsed = false;
};

std::string readFile(const std::string &path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs one command line of the tool, its two streams caught in files.
ToolRun run(const std::vector<std::string> &args) {
    TempDir streams;
    const std::string outPath = streams.file("out"), errPath = streams.file("err");
    std::FILE *out = std::fopen(outPath.c_str(), "wb");
    std::FILE *err = std::fopen(errPath.c_str(), "wb");
    ToolRun result;
    result.exit = drelm::store::runTool(args, out, err, false);
    std::fclose(out);
    std::fclose(err);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    std::string error;
    result.parsed = test::parseJson(result.out, result.json, &error);
    return result;
}

// The --json document of a command, which must parse and state the exit code.
JsonValue runJson(std::vector<std::string> args, int expectedExit) {
    args.insert(args.begin(), "--json");
    const ToolRun result = run(args);
    EXPECT_EQ(result.exit, expectedExit) << result.out << result.err;
    EXPECT_TRUE(result.parsed) << result.out;
    EXPECT_EQ(result.json["exit"].number, double(expectedExit)) << result.out;
    return result.json;
}

// The element of the report's list `list` ("tables" or "indexes") named `name`.
const JsonValue &named(const JsonValue &report, const char *list, const std::string &name) {
    for (const JsonValue &entry : report[list].array)
        if (entry["name"].string == name) return entry;
    ADD_FAILURE() << "no " << name << " in the report's " << list;
    static const JsonValue none;
    return none;
}

const JsonValue &tableIn(const JsonValue &report, const std::string &name) {
    return named(report, "tables", name);
}

AlarmInfoData alarm(const std::string &key) {
    AlarmInfoData record = test::zeroed<AlarmInfoData>();
    test::setText(record.gId, key);
    test::setText(record.devId, "dev-7");
    test::setText(record.remark, std::string(120, 'r'));
    return record;
}

// A store made by the library: its tables, `alarms` alarms (gId a0, a1, ...) and `logs`
// log entries, all committed; with `pageSize`, in pages of that size.
void makeStore(const std::string &path, int alarms, int logs, int pageSize = 0) {
    if (pageSize)
        Raw(path).exec("PRAGMA page_size=" + std::to_string(pageSize) +
                       "; CREATE TABLE t(x); DROP TABLE t;");
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
    ASSERT_EQ(kovi_SQLite_CreateTab(db), 0);
    for (int i = 0; i < alarms; ++i) {
        const AlarmInfoData record = alarm("a" + std::to_string(i));
        ASSERT_EQ(kovi_SQLite_AddAlarmInfoData(db, &record), 0);
    }
    for (int i = 0; i < logs; ++i) {
        LogData entry = test::zeroed<LogData>();
        test::setText(entry.logTime, "2027-01-03 10:00:00");
        test::setText(entry.logContent, "entry " + std::to_string(i));
        ASSERT_EQ(kovi_SQLite_AddLogData(db, &entry), 0);
    }
    ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);
}

constexpr int kAlarms = 2000, kLogs = 300;

class StoreToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = dir.file("store.db");
        makeStore(path, kAlarms, kLogs);
    }
    TempDir dir;
    std::string path;
};

// Every figure of check and stats on a healthy store.
TEST_F(StoreToolTest, HealthyStoreIsCheckedAndDescribed) {
    for (const char *command : {"check", "stats"}) {
        SCOPED_TRACE(command);
        const JsonValue report = runJson({command, path}, 0);
        EXPECT_EQ(report["status"].string, command == std::string("check") ? "healthy" : "ok");
        EXPECT_EQ(report["file"].string, path);
        ASSERT_EQ(report["tables"].array.size(), 13u);
        for (const JsonValue &table : report["tables"].array) {
            const std::string name = table["name"].string;
            const double rows = name == "alarminfo_tab" ? kAlarms : name == "log_tab" ? kLogs : 0;
            EXPECT_TRUE(table["present"].boolean) << name;
            EXPECT_EQ(table["rows"].number, rows) << name;
            EXPECT_FALSE(table.has("difference")) << name;
        }
        ASSERT_EQ(report["indexes"].array.size(), 8u);
        for (const JsonValue &index : report["indexes"].array)
            EXPECT_TRUE(index["present"].boolean) << index["name"].string;
        EXPECT_TRUE(report["added"].array.empty());
        EXPECT_EQ(report["page_size"].number * report["page_count"].number,
                  report["file_bytes"].number);
        EXPECT_EQ(report["free_pages"].number, 0);
        EXPECT_EQ(report.has("integrity"), command == std::string("check"));
    }
    EXPECT_EQ(runJson({"check", path}, 0)["integrity"].array.size(), 1u);
    EXPECT_EQ(runJson({"check", path}, 0)["integrity"][0].string, "ok");

    const ToolRun text = run({"check", path});
    EXPECT_EQ(text.exit, 0);
    EXPECT_NE(text.out.find(path + ": healthy"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("alarminfo_tab"), std::string::npos) << text.out;
    EXPECT_TRUE(text.err.empty()) << text.err;

    // Deleted rows leave free pages, which stats counts as SQLite does.
    Raw(path).exec("DELETE FROM alarminfo_tab WHERE id > 100");
    const JsonValue after = runJson({"stats", path}, 0);
    EXPECT_EQ(tableIn(after, "alarminfo_tab")["rows"].number, 100);
    EXPECT_EQ(after["free_pages"].number, std::stod(Raw(path).scalar("PRAGMA freelist_count")));
    EXPECT_GT(after["free_pages"].number, 0);
}

// The library makes a missing lookup index (or table) at CreateTab: the store is healthy.
TEST_F(StoreToolTest, MissingLookupIndexesAndTablesAreHealthy) {
    Raw(path).exec(
        "DROP INDEX drelm_log_logTime; DROP INDEX drelm_alarminfo_devId; DROP TABLE record_tab");
    const JsonValue report = runJson({"check", path}, 0);
    EXPECT_EQ(report["status"].string, "healthy");
    for (const JsonValue &index : report["indexes"].array) {
        const std::string name = index["name"].string;
        EXPECT_EQ(index["present"].boolean,
                  name != "drelm_log_logTime" && name != "drelm_alarminfo_devId")
            << name;
    }
    EXPECT_FALSE(tableIn(report, "record_tab")["present"].boolean);
    EXPECT_EQ(tableIn(report, "record_tab")["rows"].kind, JsonValue::Kind::Null);
    EXPECT_TRUE(report["added"].array.empty());
}

// What another program added is listed, each object with its kind and table, and the
// store stays healthy; a right table the library made under a caller's name is the
// library's, with its rows counted.
TEST_F(StoreToolTest, AnotherProgramsAdditionsAreListed) {
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
    ASSERT_EQ(kovi_SQLite_AddUserRightTab(db, "rights of \"operator\" 7"), 0);
    for (int right : {1, 2, 3})
        ASSERT_EQ(kovi_SQLite_AddRightData(db, "rights of \"operator\" 7", right), 0);
    ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);
    Raw(path).exec(
        "CREATE TABLE notes(id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT);"
        "CREATE INDEX notes_remark ON alarminfo_tab(remark);"
        "CREATE TRIGGER count_alarms AFTER INSERT ON alarminfo_tab BEGIN "
        "  INSERT INTO notes(body) VALUES(new.gId); END;"
        "CREATE VIEW handled AS SELECT gId FROM alarminfo_tab WHERE dealType = 1;"
        "ALTER TABLE log_tab ADD COLUMN reviewer TEXT;");
    const JsonValue report = runJson({"check", path}, 0);
    std::set<std::string> added;
    for (const JsonValue &a : report["added"].array)
        added.insert(a["type"].string + " " + a["name"].string + " " + a["table"].string);
    EXPECT_EQ(added, (std::set<std::string>{
                         "table notes notes", "table sqlite_sequence sqlite_sequence",
                         "index notes_remark alarminfo_tab", "trigger count_alarms alarminfo_tab",
                         "view handled handled"}));
    ASSERT_EQ(report["right_tables"].array.size(), 1u);
    EXPECT_EQ(report["right_tables"][0]["name"].string, "rights of \"operator\" 7");
    EXPECT_EQ(report["right_tables"][0]["rows"].number, 3);
    const JsonValue &log = tableIn(report, "log_tab");
    ASSERT_EQ(log["added_columns"].array.size(), 1u);
    EXPECT_EQ(log["added_columns"][0].string, "reviewer TEXT");
    EXPECT_FALSE(log.has("difference"));

    const ToolRun text = run({"check", path});
    EXPECT_EQ(text.exit, 0);
    for (const char *line : {"added by another program:", "trigger count_alarms on alarminfo_tab",
                             "column reviewer TEXT of log_tab", "view handled"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
}

// A table or index of the library's that is not as the library makes it.
TEST_F(StoreToolTest, ChangedLibraryTableOrIndexDiffers) {
    struct Case {
        const char *change;
        const char *object;  // the table or index whose difference is told
        bool isIndex;
    };
    const Case cases[] = {
        {"ALTER TABLE user_tab DROP COLUMN address", "user_tab", false},
        {"ALTER TABLE org_tab RENAME COLUMN orgName TO name", "org_tab", false},
        {"DROP TABLE login_tab; CREATE TABLE login_tab(id INTEGER PRIMARY KEY, lock TEXT, auto "
         "INTEGER, userName VARCHAR(100), loginPsw VARCHAR(400))",
         "login_tab", false},
        {"DROP INDEX drelm_alarminfo_gId; CREATE INDEX drelm_alarminfo_gId ON alarminfo_tab(devIp)",
         "drelm_alarminfo_gId", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        TempDir own;
        const std::string file = own.file("changed.db");
        makeStore(file, 10, 0);
        Raw(file).exec(c.change);
        const JsonValue report = runJson({"check", file}, 4);
        EXPECT_EQ(report["status"].string, "schema differs");
        const JsonValue &object = named(report, c.isIndex ? "indexes" : "tables", c.object);
        EXPECT_FALSE(object["difference"].string.empty());
        EXPECT_NE(report["message"].string.find(c.object), std::string::npos)
            << report["message"].string;
    }
}

// What the tool makes of each kind of damage done to a copy of a store of small pages
// (tests/damage_kinds.h, shared with the library's own damage tests): what check says of
// it, and what recover gives back.
struct Damage {
    damage::Kind kind;
    int exit;
    const char *status;
    bool checksIntegrity;  // the schema can be read, and the integrity check run
    bool whole;            // recover gives back every row, and SQLite places them all
    int64_t logsBack;      // the log rows recover gives back; -1: not known
    bool schemaLost;       // the rows come back by their shape, from SQLite's lost_and_found
};
const Damage kDamages[] = {
    {damage::Kind::AlarmPage, 1, "damaged", true, false, kLogs, false},
    {damage::Kind::InnerPage, 1, "damaged", true, false, kLogs, false},
    {damage::Kind::LogPage, 1, "damaged", true, false, -1, false},
    {damage::Kind::ZeroedPages, 1, "damaged", true, false, -1, false},
    {damage::Kind::ZeroedHeader, 2, "not a store", false, true, kLogs, false},
    {damage::Kind::FileCut, 1, "damaged", false, false, -1, false},
    {damage::Kind::SchemaPage, 1, "damaged", false, false, -1, true},
    {damage::Kind::RandomPages, 1, "damaged", true, false, -1, false},
};

const char *nameOf(damage::Kind kind) {
    for (const damage::KindName &k : damage::kKinds)
        if (k.kind == kind) return k.name;
    return "?";
}

// A store of small pages (b-trees of several levels from few rows) with a right table,
// and copies of it with one kind of damage each.
class DamageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = dir.file("store.db");
        makeStore(path, kAlarms, kLogs, 512);
        DbContext *db = nullptr;
        ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
        ASSERT_EQ(kovi_SQLite_AddUserRightTab(db, kRights), 0);
        for (int right : {1, 2, 3}) ASSERT_EQ(kovi_SQLite_AddRightData(db, kRights, right), 0);
        ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);
    }
    // A copy of the store in `own`, with the damage when one is given.
    std::string copyOf(const TempDir &own, const Damage *damaged) {
        const std::string file = own.file("damaged store.db");
        fs::copy_file(fs::u8path(path), fs::u8path(file));
        if (damaged) EXPECT_EQ(damage::apply(file, damaged->kind), "");
        return file;
    }
    // The rows the store holds in a table.
    static int64_t rowsOf(const std::string &table) {
        if (table == "alarminfo_tab") return kAlarms;
        if (table == "log_tab") return kLogs;
        return table == kRights ? 3 : 0;
    }
    static constexpr const char *kRights = "rights of user 9";
    TempDir dir;
    std::string path;
};

// Each kind of damage, on a copy of its own: what check says, and that backup refuses
// to give the copy DEST's name.
TEST_F(DamageTest, DamagedStoresAreToldAndNotCopied) {
    for (const Damage &c : kDamages) {
        SCOPED_TRACE(nameOf(c.kind));
        TempDir own;
        const std::string file = copyOf(own, &c), copy = own.file("copy.db");
        const JsonValue report = runJson({"check", file}, c.exit);
        EXPECT_EQ(report["status"].string, c.status);
        EXPECT_FALSE(report["message"].string.empty());
        // Where the schema could be read, SQLite's findings are given.
        if (report.has("integrity")) {
            ASSERT_FALSE(report["integrity"].array.empty());
            EXPECT_NE(report["integrity"][0].string, "ok");
        }
        EXPECT_EQ(report.has("integrity"), c.checksIntegrity);
        const ToolRun text = run({"check", file});
        EXPECT_EQ(text.exit, c.exit);
        EXPECT_NE(text.err.find(c.status), std::string::npos) << text.err;

        const JsonValue backup = runJson({"backup", file, copy}, c.exit);
        EXPECT_EQ(backup["status"].string, c.status);
        EXPECT_FALSE(fs::exists(fs::u8path(copy)));
        // Nothing of the attempt is left beside DEST.
        size_t entries = 0;
        for (const auto &entry : fs::directory_iterator(fs::u8path(own.path()))) {
            static_cast<void>(entry);
            ++entries;
        }
        EXPECT_EQ(entries, 1u);
    }
}

// recover on the store and on each kind of damage: a new store that check finds healthy,
// with the lookup indexes and the right table where SQLite reads it; every row where
// SQLite's recovery reads them all, and otherwise no more rows than there were; FILE
// itself untouched.
TEST_F(DamageTest, RecoverGivesBackTheRowsSqliteReads) {
    std::vector<const Damage *> cases = {nullptr};  // no damage first
    for (const Damage &c : kDamages) cases.push_back(&c);
    for (const Damage *damaged : cases) {
        SCOPED_TRACE(damaged ? nameOf(damaged->kind) : "no damage");
        const bool whole = !damaged || damaged->whole;
        TempDir own;
        const std::string file = copyOf(own, damaged), dest = own.file("recovered.db");
        const std::string before = readFile(file);
        const JsonValue report = runJson({"recover", file, dest}, 0);
        EXPECT_EQ(readFile(file), before);
        EXPECT_EQ(report["dest"].string, dest);
        const JsonValue check = runJson({"check", dest}, 0);
        for (const JsonValue &index : check["indexes"].array)
            EXPECT_TRUE(index["present"].boolean) << index["name"].string;
        // The right table comes back as a right table of the library's, where SQLite
        // reads it (the file cut may take it with its pages).
        ASSERT_LE(check["right_tables"].array.size(), 1u);
        const bool rightsBack = check["right_tables"].array.size() == 1;
        if (rightsBack) EXPECT_EQ(check["right_tables"][0]["name"].string, kRights);
        if (whole) EXPECT_TRUE(rightsBack);

        const double lost = report["lost_and_found"].number;
        double back = 0;
        ASSERT_EQ(report["tables"].array.size(), rightsBack ? 14u : 13u);
        for (const JsonValue &table : report["tables"].array) {
            const std::string name = table["name"].string;
            const double rows = table["rows"].number;
            back += rows;
            EXPECT_EQ(rows, name == kRights ? check["right_tables"][0]["rows"].number
                                            : tableIn(check, name)["rows"].number)
                << name;
            if (whole)
                EXPECT_EQ(rows, rowsOf(name)) << name;
            else
                EXPECT_LE(rows, rowsOf(name)) << name;
            if (name == "log_tab" && damaged && damaged->logsBack >= 0)
                EXPECT_EQ(rows, damaged->logsBack);
        }
        // SQLite's lost_and_found holds the cells of indexes too: it may hold more rows
        // than the tables did (all of them, with the schema's page gone).
        EXPECT_LE(back, kAlarms + kLogs + 3);
        if (whole) EXPECT_EQ(lost, 0);
        EXPECT_GT(back + lost, 0);
        if (damaged && damaged->schemaLost) {
            EXPECT_GT(report["placed"].number, 0);
            EXPECT_LE(report["placed"].number, back);
        } else {
            EXPECT_EQ(report["placed"].number, 0);
        }
    }
    // DEST is kept unless --force, and FILE must be there.
    const std::string dest = dir.file("kept.db");
    std::ofstream(fs::u8path(dest)) << "keep me";
    EXPECT_EQ(runJson({"recover", path, dest}, 5)["status"].string, "failed");
    EXPECT_EQ(readFile(dest), "keep me");
    runJson({"recover", "--force", path, dest}, 0);
    EXPECT_EQ(tableIn(runJson({"check", dest}, 0), "alarminfo_tab")["rows"].number, kAlarms);
    EXPECT_EQ(runJson({"recover", dir.file("missing.db"), dir.file("new.db")}, 3)["status"].string,
              "cannot open");
    EXPECT_FALSE(fs::exists(fs::u8path(dir.file("new.db"))));
    // A file with no database in it gives an empty store, and says why.
    const std::string text = dir.file("notes.txt"), empty = dir.file("empty.db");
    std::ofstream(fs::u8path(text)) << std::string(5000, 'n');
    const JsonValue nothing = runJson({"recover", text, empty}, 0);
    EXPECT_FALSE(nothing["unread"].string.empty());
    const JsonValue emptyCheck = runJson({"check", empty}, 0);
    for (const JsonValue &table : emptyCheck["tables"].array)
        EXPECT_EQ(table["rows"].number, 0) << table["name"].string;
}
// What each wrong file or command line gives: its exit code, a message on the error
// stream, and with --json a document that says the same.
TEST_F(StoreToolTest, ExitCodesAndMessages) {
    const std::string text = dir.file("notes.txt");
    std::ofstream(fs::u8path(text)) << "not a database at all, but long enough to look like one";
    const std::string other = dir.file("other.db");
    Raw(other).exec("CREATE TABLE cameras(id INTEGER PRIMARY KEY, name TEXT)");
    const std::string odd = dir.file("a \"quoted\" \\ name\twith a tab.db");
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char *status;  // null: a usage error, which has no report
    };
    const Case cases[] = {
        {{"check", dir.file("missing.db")}, 3, "cannot open"},
        {{"stats", dir.path()}, 3, "cannot open"},
        {{"check", odd}, 3, "cannot open"},
        {{"check", text}, 2, "not a store"},
        {{"stats", other}, 2, "not a store"},
        {{"backup", path, dir.file("no such directory/copy.db")}, 5, "failed"},
        {{"backup", path, dir.path()}, 5, "failed"},
        {{}, 64, nullptr},
        {{"repair", path}, 64, nullptr},
        {{"check"}, 64, nullptr},
        {{"check", path, path}, 64, nullptr},
        {{"backup", path}, 64, nullptr},
        {{"recover", path}, 64, nullptr},
        {{"stats", "--force", path}, 64, nullptr},
        {{"check", "--frobnicate", path}, 64, nullptr},
        {{"check", "--force", path}, 64, nullptr},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &arg : c.args) line += " " + arg;
        SCOPED_TRACE(line);
        const ToolRun plain = run(c.args);
        EXPECT_EQ(plain.exit, c.exit) << plain.err;
        if (c.exit != 0) EXPECT_EQ(plain.err.rfind("drelm-store: ", 0), 0u) << plain.err;
        if (!c.status) continue;
        const JsonValue report = runJson(c.args, c.exit);
        EXPECT_EQ(report["status"].string, c.status);
        EXPECT_EQ(report["file"].string, c.args[1]);
        EXPECT_EQ(report["command"].string, c.args[0]);
        EXPECT_EQ(report.has("message"), c.exit != 0);
    }
    // The backup of another program's database copies it: the tool copies any SQLite
    // file, and says what it is when asked to check it.
    EXPECT_EQ(run({"backup", other, dir.file("copy.db")}).exit, 0);
    EXPECT_EQ(Raw(dir.file("copy.db")).scalar("SELECT count(*) FROM cameras"), "0");

    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.exit, 0);
    for (const char *word : {"check FILE", "stats FILE", "backup FILE DEST", "Exit codes", "64"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    // A file whose name begins with '-' is named after "--".
    const std::string dashed = dir.file("-dashed.db");
    fs::copy_file(fs::u8path(path), fs::u8path(dashed));
    EXPECT_EQ(run({"check", "--", dashed}).exit, 0);
}

// Paths with spaces and other scripts; an existing DEST is kept unless --force.
TEST_F(StoreToolTest, BackupKeepsAnExistingDestUnlessForced) {
    const std::string folder = dir.file("caméra 監視 Überwachung");
    fs::create_directory(fs::u8path(folder));
    const std::string source = folder + "/store one.db", dest = folder + "/copy ß.db";
    fs::copy_file(fs::u8path(path), fs::u8path(source));
    std::ofstream(fs::u8path(dest)) << "keep me";

    const JsonValue refused = runJson({"backup", source, dest}, 5);
    EXPECT_NE(refused["message"].string.find("--force"), std::string::npos);
    EXPECT_EQ(readFile(dest), "keep me");

    const JsonValue forced = runJson({"backup", "--force", source, dest}, 0);
    EXPECT_EQ(forced["dest"].string, dest);
    EXPECT_EQ(forced["page_size"].number * forced["pages"].number,
              double(fs::file_size(fs::u8path(dest))));
    const JsonValue copy = runJson({"check", dest}, 0);
    EXPECT_EQ(tableIn(copy, "alarminfo_tab")["rows"].number, kAlarms);
    EXPECT_EQ(tableIn(copy, "log_tab")["rows"].number, kLogs);
    size_t entries = 0;
    for (const auto &entry : fs::directory_iterator(fs::u8path(folder))) {
        static_cast<void>(entry);
        ++entries;
    }
    EXPECT_EQ(entries, 2u);  // the source and DEST, nothing else
    const ToolRun text = run({"backup", source, folder + "/again.db"});
    EXPECT_EQ(text.exit, 0);
    EXPECT_NE(text.out.find("copied to " + folder + "/again.db"), std::string::npos) << text.out;
}

// The online copy while a client thread adds alarms through the library: every alarm
// acknowledged and committed before the copy began is in DEST, DEST is the state of the
// file when the copy's read began (the writer's alarms w0, w1, ... up to that point,
// none missing, none added later), and the writer's calls went on while the copy
// was made. The copy is slowed to a page per step and 2 ms between steps, so that it
// lasts across many of the writer's commits.
TEST_F(StoreToolTest, BackupWhileAClientAddsAlarms) {
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
    std::atomic<int> acknowledged{0};
    std::atomic<int> begun{0};  // adds called (an add may commit before it returns)
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // The writer stops on its own after a while, so that a copy which kept restarting
    // behind its commits would end too, and be told by its late state.
    const auto writerEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::thread writer([&] {
        for (int i = 0; !stop && std::chrono::steady_clock::now() < writerEnd; ++i) {
            const AlarmInfoData record = alarm("w" + std::to_string(i));
            begun = i + 1;
            if (kovi_SQLite_AddAlarmInfoData(db, &record) != 0) {
                ++failures;
                return;
            }
            acknowledged = i + 1;
            // A busy client's pace; flat out, the writes waiting for the copy to end
            // would soon fill the library's write log (DRELM_SQLITE_REPLAY_WRITES).
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    auto committedWrites = [&] {
        return std::stoi(
            Raw(path).scalar("SELECT count(*) FROM alarminfo_tab WHERE gId LIKE 'w%'"));
    };
    ASSERT_TRUE(test::eventually([&] { return acknowledged >= 200; }));
    const int before = acknowledged;
    ASSERT_TRUE(test::eventually([&] { return committedWrites() >= before; }));

    const std::string dest = dir.file("online copy.db");
    const int atStart = acknowledged;
    drelm::store::Progress quiet(stderr, false, false);
    drelm::store::BackupOptions options;
    options.pagesPerStep = 1;
    int atFirstStep = -1;
    options.afterStep = [&] {
        if (atFirstStep < 0) atFirstStep = begun;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    const drelm::store::BackupResult result = drelm::store::backupStore(path, dest, options, quiet);
    const int atEnd = acknowledged;
    stop = true;
    writer.join();
    ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(result.outcome, drelm::store::Outcome::Done) << result.message;
    EXPECT_GT(result.readSeconds, 0);
    EXPECT_GT(atEnd, atStart) << "the writer's calls waited for the copy";

    EXPECT_EQ(runJson({"check", dest}, 0)["status"].string, "healthy");
    Raw copy(dest);
    const int copied =
        std::stoi(copy.scalar("SELECT count(*) FROM alarminfo_tab WHERE gId LIKE 'w%'"));
    EXPECT_GE(copied, before);
    EXPECT_LE(copied, atFirstStep);
    EXPECT_EQ(copy.scalar("SELECT max(CAST(substr(gId, 2) AS INTEGER)) FROM alarminfo_tab "
                          "WHERE gId LIKE 'w%'"),
              std::to_string(copied - 1));
    EXPECT_EQ(copy.scalar("SELECT count(*) FROM alarminfo_tab WHERE gId LIKE 'a%'"),
              std::to_string(kAlarms));
    // And the source kept every acknowledged alarm.
    EXPECT_EQ(committedWrites(), acknowledged.load());
}

}  // namespace
