// Another program holding the file's read lock for longer than the busy timeout, beside
// threads writing and reading through one handle: no call waits past the bound a caller
// is promised, and everything acknowledged reaches the file once the reader lets go.
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Three busy timeouts and more, so that waits of a full timeout each, one after another
// under the handle's lock, show as calls far longer than the bound.
constexpr milliseconds kHold{3 * DRELM_SQLITE_BUSY_TIMEOUT_MS + 1000};
// What a call may take: the busy timeout, and a margin for the call's own work on a
// loaded machine (a sanitised build, an emulator).
constexpr milliseconds kBound{DRELM_SQLITE_BUSY_TIMEOUT_MS + 1000};

#ifdef _WIN32

// On Windows a lock is held by a file handle, so a second connection in this process
// holds the file as another program's would.
class FileReader {
  public:
    FileReader(const std::string &path, milliseconds hold) {
        thread_ = std::thread([this, path, hold] {
            sqlite3 *db = nullptr;
            bool ok =
                sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                             nullptr) == SQLITE_OK;
            reading_ = ok ? 1 : -1;
            if (ok) {
                std::this_thread::sleep_for(hold);
                ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
            }
            sqlite3_close(db);
            done_ = ok ? 1 : -1;
        });
    }
    ~FileReader() {
        if (thread_.joinable()) thread_.join();
    }
    // Whether the reader holds the lock (waits until it does or failed).
    bool reading() {
        while (reading_ == 0) std::this_thread::sleep_for(1ms);
        return reading_ > 0;
    }
    // Waits until the reader has let go; whether it ran as it should.
    bool finished() {
        thread_.join();
        return done_ > 0;
    }

  private:
    std::atomic<int> reading_{0}, done_{0};
    std::thread thread_;
};

#else

// Another process, as a support tool or a viewer left open on the file would be.
class FileReader {
  public:
    FileReader(const std::string &path, milliseconds hold) {
        const int out =
            test::spawnWithOutput({DRELM_READ_HOLDER, path, std::to_string(hold.count())}, &pid_);
        if (out >= 0) output_ = fdopen(out, "r");
    }
    ~FileReader() {
        if (output_) std::fclose(output_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool reading() { return line() == "reading"; }
    bool finished() {
        const bool done = line() == "done";
        int status = -1;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
        return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    std::string line() {
        char text[64] = {};
        if (!output_ || !std::fgets(text, sizeof text, output_)) return "";
        std::string read(text);
        if (!read.empty() && read.back() == '\n') read.pop_back();
        return read;
    }

    pid_t pid_ = -1;
    FILE *output_ = nullptr;
};

#endif

OrgData organisation(int32_t key) {
    OrgData org{};
    org.orgId = key;
    org.parentId = key / 2;
    std::snprintf(org.orgName, sizeof org.orgName, "org %d", key);
    // A long description: the open transaction outgrows SQLite's page cache soon.
    std::snprintf(org.orgDes, sizeof org.orgDes, "%0200d organisation %d", 0, key);
    return org;
}

class LockWait : public test::DbTest {};

TEST_F(LockWait, NoCallWaitsPastTheBoundWhileAnotherProgramReadsAndEverythingLandsAfter) {
    constexpr int kThreads = 4;
    // Every so many adds a thread reads through the same handle.
    constexpr int kReadEvery = 256;
    settle();
    FileReader reader(path, kHold);
    ASSERT_TRUE(reader.reading()) << "the reader could not take the file's read lock";
    const Clock::time_point released = Clock::now() + kHold;

    std::atomic<bool> stop{false};
    std::atomic<Clock::rep> longestAdd{0}, longestRead{0};
    auto keepLongest = [](std::atomic<Clock::rep> &longest, Clock::duration took) {
        Clock::rep seen = longest.load();
        while (took.count() > seen && !longest.compare_exchange_weak(seen, took.count())) {
        }
    };
    std::vector<std::vector<int32_t>> acknowledged(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int32_t i = 1; !stop; ++i) {
                const int32_t key = (t + 1) * 10000000 + i;
                OrgData org = organisation(key);
                Clock::time_point start = Clock::now();
                const int32_t rc = kovi_SQLite_AddOrgData(db, &org);
                keepLongest(longestAdd, Clock::now() - start);
                // Past the bound of writes waiting for a commit an add is refused at once.
                if (rc == 0) acknowledged[t].push_back(key);
                if (i % kReadEvery == 0) {
                    OrgData filter{};
                    filter.orgId = (t + 1) * 10000000 + 1;
                    start = Clock::now();
                    kovi_SQLite_SelectOrgData(db, &filter, 0, nullptr);
                    keepLongest(longestRead, Clock::now() - start);
                }
            }
        });
    }
    // The writers go on a moment after the reader has let go, so that commits resume
    // under their calls.
    std::this_thread::sleep_until(released + 1s);
    stop = true;
    for (std::thread &thread : threads) thread.join();
    EXPECT_TRUE(reader.finished()) << "the reader failed";

    std::vector<int32_t> all;
    for (const std::vector<int32_t> &keys : acknowledged)
        all.insert(all.end(), keys.begin(), keys.end());
    std::sort(all.begin(), all.end());
    auto inFile = [&] {
        std::vector<int32_t> keys;
        for (const std::vector<std::string> &row :
             test::Raw(path).query("SELECT orgId FROM org_tab ORDER BY orgId"))
            keys.push_back(static_cast<int32_t>(std::stol(row[0])));
        return keys;
    };
    const auto add = std::chrono::duration_cast<milliseconds>(Clock::duration(longestAdd.load()));
    const auto read = std::chrono::duration_cast<milliseconds>(Clock::duration(longestRead.load()));
    std::printf(
        "reader held the file %lld ms: %zu adds acknowledged, longest add %lld ms, "
        "longest read %lld ms\n",
        static_cast<long long>(kHold.count()), all.size(), static_cast<long long>(add.count()),
        static_cast<long long>(read.count()));
    EXPECT_LT(add.count(), kBound.count()) << "ms, the longest add";
    EXPECT_LT(read.count(), kBound.count()) << "ms, the longest read";
    ASSERT_FALSE(all.empty());
    // The worker commits what waited without another call, and DisConnect has nothing
    // left to commit; every refused add changed nothing.
    EXPECT_TRUE(test::eventually([&] { return inFile() == all; }, 5s));
    ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);
    db = nullptr;
    EXPECT_EQ(inFile(), all);
}

// Connecting to a file that another connection holds exclusively spends one busy
// timeout in all, like any other call, and the handle then works once the file is free.
TEST_F(LockWait, ConnectToAFileHeldExclusivelyWaitsOneBusyTimeout) {
    const std::string held = dir.file("held.db");
    test::Raw other(held);
    other.exec("CREATE TABLE t(x)");
    other.exec("BEGIN EXCLUSIVE");
    DbContext *h = nullptr;
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(kovi_SQLite_Connect(held.c_str(), &h), 0);
    const auto connect = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    EXPECT_LT(connect.count(), kBound.count()) << "ms, the connect";
    other.exec("COMMIT");
    EXPECT_EQ(kovi_SQLite_CreateTab(h), 0);
    OrgData org = organisation(1);
    EXPECT_EQ(kovi_SQLite_AddOrgData(h, &org), 0);
    EXPECT_EQ(kovi_SQLite_DisConnect(h), 0);
    EXPECT_EQ(other.scalar("SELECT count(*) FROM org_tab"), "1");
}

}  // namespace
