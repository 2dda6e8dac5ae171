// A connection waiting for another connection's lock on its file: the waits of one call
// spend from one busy timeout, and SQLite's spilling of the page cache inside an open
// transaction never waits for a reader.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "frame/connection.h"
#include "unit/scratch.h"

namespace {

using namespace drelm;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr milliseconds kTimeout{DRELM_SQLITE_BUSY_TIMEOUT_MS};

// Another connection to the file, holding the lock its statement takes until it ends.
class OtherConnection {
  public:
    OtherConnection(const std::string &path, const char *take) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, take, nullptr, nullptr, nullptr), SQLITE_OK) << take;
    }
    ~OtherConnection() {
        end();
        sqlite3_close(db_);
    }
    void end() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

  private:
    sqlite3 *db_ = nullptr;
};

template <class Work>
milliseconds took(Work &&work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST(BusyWait, TheWaitsOfOneCallSpendOneTimeoutAndTheNextCallHasItAll) {
    unit::ScratchDir dir;
    const std::string path = dir.file("busy.db");
    DbConnection connection;
    ASSERT_TRUE(connection.open(path.c_str()));
    ASSERT_EQ(connection.run(Sql("CREATE TABLE t( id INTEGER PRIMARY KEY )")), 0);
    ASSERT_EQ(connection.commit(), SQLITE_OK);  // every write runs in a transaction
    const Sql read("SELECT count(*) FROM t");
    {
        OtherConnection writer(path, "BEGIN EXCLUSIVE");
        connection.setOperation("one call");
        // The first read waits out the timeout; a second one in the same call has
        // nothing left to wait with.
        EXPECT_GE(took([&] { connection.query(read); }).count(), (kTimeout - 100ms).count());
        EXPECT_EQ(connection.rows(), 0);
        EXPECT_LT(took([&] { connection.query(read); }).count(), (kTimeout / 10).count());
        EXPECT_EQ(connection.rows(), 0);

        // The next call waits again: for a lock let go after a moment it reads.
        connection.setOperation("the next call");
        std::thread release([&] {
            std::this_thread::sleep_for(300ms);
            writer.end();
        });
        connection.query(read);
        release.join();
        EXPECT_EQ(connection.rows(), 1);
    }
    connection.close();
}

TEST(BusyWait, AWriteInAnOpenTransactionDoesNotWaitForAReaderWhenThePageCacheSpills) {
    unit::ScratchDir dir;
    const std::string path = dir.file("spill.db");
    DbConnection connection;
    ASSERT_TRUE(connection.open(path.c_str()));
    ASSERT_EQ(connection.run(Sql("CREATE TABLE t( id INTEGER PRIMARY KEY, v TEXT )")), 0);
    ASSERT_EQ(connection.commit(), SQLITE_OK);  // every write runs in a transaction
    // A small cache (this connection's only, nothing in the file) spills within a few
    // writes; spilling takes the exclusive lock, which a reader keeps from it.
    ASSERT_EQ(connection.run(Sql("PRAGMA cache_size = 20")), 0);
    ASSERT_EQ(connection.commit(), SQLITE_OK);
    connection.setOperation("writes");
    ASSERT_EQ(connection.begin(), SQLITE_OK);
    OtherConnection reader(path, "BEGIN; SELECT count(*) FROM t");
    const std::string value(1000, 'v');
    milliseconds longest{0};
    int added = 0;
    // A write that waited has shown the fault: the loop ends there.
    while (added < 200 && longest < kTimeout / 10) {
        Sql insert("INSERT INTO t(v) VALUES(");
        insert.param(value.c_str()).text(")");
        longest = std::max(longest, took([&] { EXPECT_EQ(connection.run(insert), 0); }));
        ++added;
    }
    EXPECT_LT(longest.count(), (kTimeout / 10).count()) << "ms, the longest write";
    // The commit does wait for the reader, and lands once it has let go.
    EXPECT_NE(connection.commit(20), SQLITE_OK);
    reader.end();
    connection.setOperation("commit");
    EXPECT_EQ(connection.commit(), SQLITE_OK);
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt *count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT count(*) FROM t", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), added);
    sqlite3_finalize(count);
    sqlite3_close(raw);
    connection.close();
}

}  // namespace
