// The always-open transaction, the commit worker and the two transaction exports, seen
// from a second connection to the same file as another program would see them.
#include <thread>

#include "support.h"

namespace {

using namespace std::chrono_literals;

class Transactions : public test::DbTest {
  protected:
    void addOrg(int32_t id) {
        OrgData org{};
        org.orgId = id;
        ASSERT_EQ(kovi_SQLite_AddOrgData(db, &org), 0);
    }
    std::string countInFile() {
        test::Raw raw(path);
        return raw.scalar("SELECT count(*) FROM org_tab");
    }
};

TEST_F(Transactions, WorkerCommitsAModificationShortlyAfterIt) {
    addOrg(1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(test::eventually([&] { return countInFile() == "1"; }));
    // Generous for sanitised builds; the worker commits a first change at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(Transactions, BeginAfterConnectChangesNothingAndChangesAreStillCommitted) {
    EXPECT_EQ(kovi_SQLite_BeginTransaction(db), 0);
    addOrg(1);
    EXPECT_TRUE(test::eventually([&] { return countInFile() == "1"; }));
}

TEST_F(Transactions, EndCommitsAtOnceAndTwiceIsHarmless) {
    addOrg(1);
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0);
    EXPECT_EQ(countInFile(), "1");
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0);
    // The next write opens the next transaction; the worker commits it.
    addOrg(2);
    EXPECT_TRUE(test::eventually([&] { return countInFile() == "2"; }));
    EXPECT_EQ(kovi_SQLite_BeginTransaction(db), 0);
    addOrg(3);
    EXPECT_TRUE(test::eventually([&] { return countInFile() == "3"; }));
}

TEST_F(Transactions, RefusedForNullHandles) {
    EXPECT_EQ(kovi_SQLite_BeginTransaction(nullptr), -1);
    EXPECT_EQ(kovi_SQLite_EndTransaction(nullptr), -1);
}

TEST_F(Transactions, CreatedTablesAreCommittedByTheWorkerWithoutAnyFurtherWrite) {
    test::TempDir other;
    DbContext *fresh = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(other.file("b.db").c_str(), &fresh), 0);
    ASSERT_EQ(kovi_SQLite_CreateTab(fresh), 0);
    EXPECT_TRUE(test::eventually([&] {
        test::Raw raw(other.file("b.db"));
        return raw.scalar("SELECT count(*) FROM sqlite_master WHERE type='table'") == "13";
    }));
    EXPECT_EQ(kovi_SQLite_DisConnect(fresh), 0);
}

// A handle that has only read must not keep the file's read lock: another
// connection could then never commit. Also not after an explicit commit, when the read
// opens the transaction it runs in.
TEST_F(Transactions, ReadOnlyTransactionIsEndedByTheWorker) {
    addOrg(1);
    settle();
    OrgData filter{};
    test::Raw raw(path);
    sqlite3_busy_timeout(raw.db(), 0);
    for (bool explicitCommit : {false, true}) {
        SCOPED_TRACE(explicitCommit ? "after an explicit commit" : "in the open transaction");
        if (explicitCommit) ASSERT_EQ(kovi_SQLite_EndTransaction(db), 0);
        ASSERT_EQ(kovi_SQLite_SelectOrgData(db, &filter, 0, nullptr), 1);
        EXPECT_TRUE(test::eventually([&] {
            if (sqlite3_exec(raw.db(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
                return false;
            sqlite3_exec(raw.db(), "COMMIT", nullptr, nullptr, nullptr);
            return true;
        })) << "the select's read lock was never released";
    }
}

// A statement that meets another connection's lock waits for it instead of failing.
TEST_F(Transactions, StatementsWaitOutABriefLockHeldElsewhere) {
    addOrg(1);
    settle();
    test::Raw raw(path);
    raw.exec("BEGIN EXCLUSIVE");
    std::thread release([&] {
        std::this_thread::sleep_for(300ms);
        raw.exec("COMMIT");
    });
    OrgData filter{};
    EXPECT_EQ(kovi_SQLite_SelectOrgData(db, &filter, 0, nullptr), 1) << "a lock read as 0 rows";
    addOrg(2);
    release.join();
    EXPECT_TRUE(test::eventually([&] { return countInFile() == "2"; }));
}

// A commit that fails because another connection holds a read lock beyond the busy
// timeout is retried until it succeeds, without waiting for another write.
TEST_F(Transactions, FailedCommitIsRetriedUntilItSucceeds) {
    test::Raw raw(path);
    raw.exec("BEGIN");
    ASSERT_EQ(raw.scalar("SELECT count(*) FROM org_tab"), "0");  // holds a read lock
    addOrg(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(DRELM_SQLITE_BUSY_TIMEOUT_MS + 800));
    // While the commit is being retried the handle stays usable: each call waits for at
    // most one attempt, far less than a busy timeout.
    OrgData filter{};
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(kovi_SQLite_SelectOrgData(db, &filter, 0, nullptr), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the retries starve callers";
    }
    raw.exec("COMMIT");
    EXPECT_TRUE(test::eventually([&] { return countInFile() == "1"; }, 8s));
}

// The final commit of a disconnect waits out a brief read lock elsewhere.
TEST_F(Transactions, DisconnectDuringABriefReadLockLosesNothing) {
    for (int i = 1; i <= 20; ++i) addOrg(i);
    test::Raw raw(path);
    raw.exec("BEGIN");
    ASSERT_NE(raw.scalar("SELECT count(*) FROM org_tab"), "<none>");
    std::thread release([&] {
        std::this_thread::sleep_for(300ms);
        raw.exec("COMMIT");
    });
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    db = nullptr;
    release.join();
    EXPECT_EQ(countInFile(), "20");
}

// Another program's trigger that rolls the transaction back: the write it refuses is
// refused, and the acknowledged writes it took along are applied again. One that a
// trigger refuses when it is applied again is passed over, it alone: the writes before
// it stay, and the next explicit commit reports the loss once.
TEST_F(Transactions, AWriteATriggerRefusesWhenAppliedAgainIsPassedOverAloneAndReported) {
    settle();
    test::Raw raw(path);
    // The first insert of a2 leaves its key to SQLite; applied again, it names its key.
    raw.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON alarminfo_tab "
        "WHEN NEW.gId = 'a3' OR (NEW.gId = 'a2' AND NEW.id > 0) "
        "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END");
    // A reader keeps the worker from committing a1 and a2 before a3 comes.
    raw.exec("BEGIN; SELECT count(*) FROM alarminfo_tab;");
    for (const char *gId : {"a1", "a2", "a3"}) {
        AlarmInfoData alarm = test::zeroed<AlarmInfoData>();
        test::setText(alarm.gId, gId);
        EXPECT_EQ(kovi_SQLite_AddAlarmInfoData(db, &alarm), std::string(gId) == "a3" ? -1 : 0)
            << gId;
    }
    raw.exec("COMMIT");
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), -1) << "a2 is lost";
    EXPECT_EQ(raw.scalar("SELECT group_concat(gId) FROM alarminfo_tab"), "a1");
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0) << "reported once";
}

// Another program's trigger that never ends: the statement is stopped once it has run
// DRELM_SQLITE_RUN_TIMEOUT_MS, its call fails and changes nothing, and the handle goes
// on. An acknowledged write whose trigger never ends when it is applied again (after
// the stopped statement rolled the transaction back) is passed over alone and
// reported, instead of being applied again for ever.
TEST_F(Transactions, AStatementThatNeverEndsIsStoppedAndTheHandleGoesOn) {
    settle();
    test::Raw raw(path);
    raw.exec(
        "CREATE TRIGGER endless BEFORE INSERT ON alarminfo_tab "
        "WHEN NEW.gId = 'endless' OR (NEW.gId = 'a2' AND NEW.id > 0) BEGIN "
        "SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
        "FROM c) SELECT x FROM c); END");
    raw.exec("BEGIN; SELECT count(*) FROM alarminfo_tab;");
    const auto started = std::chrono::steady_clock::now();
    for (const char *gId : {"a1", "a2", "endless"}) {
        AlarmInfoData alarm = test::zeroed<AlarmInfoData>();
        test::setText(alarm.gId, gId);
        EXPECT_EQ(kovi_SQLite_AddAlarmInfoData(db, &alarm), std::string(gId) == "endless" ? -1 : 0)
            << gId;
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(DRELM_SQLITE_RUN_TIMEOUT_MS));
    raw.exec("COMMIT");
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), -1) << "a2 is lost";
    EXPECT_EQ(raw.scalar("SELECT group_concat(gId) FROM alarminfo_tab"), "a1");
    AlarmInfoData a3 = test::zeroed<AlarmInfoData>();
    test::setText(a3.gId, "a3");
    EXPECT_EQ(kovi_SQLite_AddAlarmInfoData(db, &a3), 0);
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), 0);
    EXPECT_EQ(raw.scalar("SELECT group_concat(gId) FROM alarminfo_tab"), "a1,a3");
}

}  // namespace
