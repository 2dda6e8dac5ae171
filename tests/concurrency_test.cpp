// Many threads on one handle, and several handles on one file: nothing a call
// reported as done may be lost, and no reader may see a committed row go missing.
#include <atomic>
#include <thread>

#include "support.h"

namespace {

using namespace std::chrono_literals;

OrgData orgWithId(int32_t id) {
    OrgData o{};
    o.orgId = id;
    std::snprintf(o.orgName, sizeof o.orgName, "org %d", id);
    return o;
}

class Concurrency : public test::DbTest {};

TEST_F(Concurrency, EightThreadsWritingThroughOneHandleLoseNothing) {
    constexpr int kThreads = 8, kEach = 150;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                OrgData o = orgWithId(t * 1000 + i + 1);
                if (kovi_SQLite_AddOrgData(db, &o) != 0) ++failures;
                // Readers and the worker's commits interleave with the writes.
                OrgData *array = nullptr;
                int32_t count = 0;
                if (kovi_SQLite_SelectOrgDataSave(db, &o, &count, &array) != 0 || count != 1)
                    ++failures;
                if (count > 0) kovi_SQLite_FreeOrgDataSave(db, array);
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);
    db = nullptr;
    test::Raw raw(path);
    EXPECT_EQ(raw.scalar("SELECT count(DISTINCT orgId) FROM org_tab"),
              std::to_string(kThreads * kEach));
}

TEST_F(Concurrency, WritesRacingADisconnectAreKeptWhenReportedDone) {
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 1; !stop; ++i) {
            OrgData o = orgWithId(i);
            if (kovi_SQLite_AddOrgData(db, &o) != 0) break;  // refused once disconnected
            ++done;
        }
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    stop = true;
    writer.join();
    DbContext *closed = db;
    db = nullptr;
    OrgData o = orgWithId(1);
    EXPECT_EQ(kovi_SQLite_AddOrgData(closed, &o), -1);
    test::Raw raw(path);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM org_tab"), std::to_string(done.load()));
}

TEST_F(Concurrency, AReaderOnAnotherHandleSeesEveryCommittedRow) {
    DbContext *reader = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &reader), 0);
    constexpr int kRows = 300;
    std::atomic<bool> writing{true};
    std::atomic<int> regressions{0};
    std::thread watcher([&] {
        OrgData all{};
        int32_t seen = 0;
        while (writing) {
            int32_t now = kovi_SQLite_SelectOrgData(reader, &all, 0, nullptr);
            if (now < seen) ++regressions;  // a lock must not read as missing rows
            seen = now;
        }
    });
    for (int i = 1; i <= kRows; ++i) {
        OrgData o = orgWithId(i);
        ASSERT_EQ(kovi_SQLite_AddOrgData(db, &o), 0);
        if (i % 50 == 0) std::this_thread::sleep_for(15ms);  // let commits happen midway
    }
    OrgData all{};
    EXPECT_TRUE(test::eventually(
        [&] { return kovi_SQLite_SelectOrgData(reader, &all, 0, nullptr) == kRows; }, 5s));
    writing = false;
    watcher.join();
    EXPECT_EQ(regressions.load(), 0);
    EXPECT_EQ(kovi_SQLite_DisConnect(reader), 0);
}

TEST_F(Concurrency, HandlesOnOneFileTakeTurnsWriting) {
    DbContext *second = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &second), 0);
    std::atomic<int> done{0};
    auto writeFrom = [&](DbContext *handle, int base) {
        for (int i = 1; i <= 100; ++i) {
            OrgData o = orgWithId(base + i);
            // A write that meets the other handle's lock waits its turn: none is
            // refused, and every one arrives.
            if (kovi_SQLite_AddOrgData(handle, &o) == 0) ++done;
            OrgData all{};
            kovi_SQLite_SelectOrgData(handle, &all, 0, nullptr);
        }
    };
    std::thread a(writeFrom, db, 0), b(writeFrom, second, 1000);
    a.join();
    b.join();
    EXPECT_EQ(kovi_SQLite_DisConnect(second), 0);
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    db = nullptr;
    test::Raw raw(path);
    EXPECT_EQ(done.load(), 200);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM org_tab"), std::to_string(done.load()));
}

}  // namespace

namespace {

// A handle that has read holds a read lock; while another connection holds the write
// lock, SQLite would refuse this handle's write at once. The write must wait its turn
// instead, like any statement that meets a lock.
TEST_F(Concurrency, WriteAfterAReadWaitsForAnotherWriterInsteadOfFailing) {
    test::Raw other(path);
    other.exec("BEGIN IMMEDIATE; INSERT INTO org_tab(orgId) VALUES(1000)");
    OrgData all{};
    ASSERT_EQ(kovi_SQLite_SelectOrgData(db, &all, 0, nullptr), 0);  // now holds a read lock
    std::thread commitLater([&] {
        std::this_thread::sleep_for(300ms);
        other.exec("COMMIT");
    });
    OrgData o = orgWithId(1);
    EXPECT_EQ(kovi_SQLite_AddOrgData(db, &o), 0);
    commitLater.join();
    EXPECT_TRUE(test::eventually(
        [&] { return test::Raw(path).scalar("SELECT count(*) FROM org_tab") == "2"; }));
}

}  // namespace
