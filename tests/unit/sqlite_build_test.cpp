// The SQLite the library is built with: Debian's version and options, the page table
// (sqlite_dbpage) and the recovery extension, which reads a damaged file through it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sqlite3recover.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "scratch.h"

namespace {

// An open connection, closed at the end of the scope.
class Db {
  public:
    explicit Db(const std::string &path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK) << path;
    }
    ~Db() { sqlite3_close(db_); }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;
    sqlite3 *get() const { return db_; }

    void exec(const char *sql) const {
        ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sql << ": " << sqlite3_errmsg(db_);
    }
    // The first column of the first row as text, or the error as "error <code>".
    std::string scalar(const char *sql) const {
        sqlite3_stmt *statement = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(statement);
        std::string value = "error " + std::to_string(rc);
        if (rc == SQLITE_ROW) {
            const unsigned char *text = sqlite3_column_text(statement, 0);
            value = text ? reinterpret_cast<const char *>(text) : "NULL";
        }
        sqlite3_finalize(statement);
        return value;
    }

  private:
    sqlite3 *db_ = nullptr;
};

// Everything about the rows of t, as one text: their number and digests of the keys
// and the texts.
constexpr const char *kRowsOfT =
    "SELECT count(*) || ' ' || total(id) || ' ' || total(length(v)) || "
    "' ' || group_concat(substr(v, 1, 3), '') FROM t";

void makeStore(const std::string &path) {
    Db db(path);
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
        "INSERT INTO t SELECT i * 7, printf('%03d', i % 1000) || hex(randomblob(60)) FROM n");
}

// Apart from the options that name the compiler, the platform or what configure
// found, the library's SQLite has those of Debian's build (the system's library) and
// the page table.
TEST(SqliteBuild, DebiansVersionAndOptionsAndThePageTable) {
    auto portable = [](const std::string &option) {
        for (const char *platform : {"COMPILER=", "MUTEX_", "HAVE_", "OS_", "ATOMIC_INTRINSICS"})
            if (option.rfind(platform, 0) == 0) return false;
        return true;
    };
    std::set<std::string> expected{"ENABLE_DBPAGE_VTAB"}, ours;
    std::istringstream list(DRELM_SYSTEM_SQLITE_OPTIONS);
    for (std::string option; std::getline(list, option, ',');)
        if (!option.empty() && portable(option)) expected.insert(option);
    for (int i = 0; const char *option = sqlite3_compileoption_get(i); ++i)
        if (portable(option)) ours.insert(option);
    ASSERT_GT(expected.size(), 10u);
    EXPECT_EQ(ours, expected);
    EXPECT_STREQ(sqlite3_libversion(), DRELM_SYSTEM_SQLITE_VERSION);
}

TEST(SqliteBuild, ThePageTableGivesEveryPage) {
    unit::ScratchDir dir;
    const std::string path = dir.file("pages.db");
    makeStore(path);
    Db db(path);
    const std::string pages = db.scalar("PRAGMA page_count");
    ASSERT_GT(std::stoi(pages), 10);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_dbpage"), pages);
    EXPECT_EQ(db.scalar("SELECT substr(data, 1, 15) FROM sqlite_dbpage WHERE pgno = 1"),
              "SQLite format 3");
}

// The recovery extension copies every row into a new file, from an intact file and
// from one whose header was overwritten, which SQLite itself no longer opens.
TEST(SqliteBuild, RecoveryGivesEveryRowBack) {
    struct Case {
        const char *name;
        size_t zeroed;  // bytes zeroed from the start of the file
        int plainRead;  // what reading the table gives then
    };
    for (const Case &c :
         {Case{"intact", 0, SQLITE_ROW}, Case{"header zeroed", 100, SQLITE_NOTADB}}) {
        SCOPED_TRACE(c.name);
        unit::ScratchDir dir;
        const std::string path = dir.file("store.db"), recovered = dir.file("recovered.db");
        makeStore(path);
        const std::string rows = Db(path).scalar(kRowsOfT);
        ASSERT_EQ(rows.rfind("500 ", 0), 0u) << rows;
        if (c.zeroed) {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            file.write(std::string(c.zeroed, '\0').data(), static_cast<std::streamsize>(c.zeroed));
        }
        Db damaged(path);
        const std::string read = damaged.scalar(kRowsOfT);
        EXPECT_EQ(read, c.plainRead == SQLITE_ROW ? rows : "error " + std::to_string(c.plainRead));

        sqlite3_recover *recover = sqlite3_recover_init(damaged.get(), "main", recovered.c_str());
        ASSERT_NE(recover, nullptr);
        while (sqlite3_recover_step(recover) == SQLITE_OK) {
        }
        const std::string message =
            sqlite3_recover_errmsg(recover) ? sqlite3_recover_errmsg(recover) : "";
        ASSERT_EQ(sqlite3_recover_finish(recover), SQLITE_OK) << message;
        Db back(recovered);
        EXPECT_EQ(back.scalar(kRowsOfT), rows);
        EXPECT_EQ(back.scalar("PRAGMA integrity_check"), "ok");
    }
}

}  // namespace
