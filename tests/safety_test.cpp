// Data safety as a client meets it: a full disk, more distinct statements than a
// connection keeps prepared, writers that loop without pause, and several processes
// on one file. Processes are separate programs (drelm_safety_writer) started with
// posix_spawn, so that a limit or a kill never touches the test process.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "frame/commit_policy.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A drelm_safety_writer process whose standard output is read back.
class Child {
  public:
    explicit Child(const std::vector<std::string> &args) {
        std::vector<std::string> all{DRELM_SAFETY_WRITER};
        all.insert(all.end(), args.begin(), args.end());
        out_ = test::spawnWithOutput(all, &pid_);
        EXPECT_GE(out_, 0) << "cannot start " << DRELM_SAFETY_WRITER;
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() {
        if (pid_ > 0) stop();
        if (out_ >= 0) close(out_);
    }
    // Everything the child writes until it ends; its exit status in *status.
    std::string output(int *status) {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(out_, buffer, sizeof buffer)) > 0) text.append(buffer, n);
        *status = -1;
        waitpid(pid_, status, 0);
        pid_ = -1;
        return text;
    }
    void stop() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// The "key value" lines a child printed. A key it did not print fails the test.
class Report {
  public:
    explicit Report(const std::string &text) {
        std::istringstream in(text);
        std::string key;
        long value;
        while (in >> key >> value) values_[key] = value;
    }
    long operator[](const std::string &key) const {
        auto found = values_.find(key);
        if (found != values_.end()) return found->second;
        ADD_FAILURE() << "the child did not report " << key;
        return LONG_MIN;
    }

  private:
    std::map<std::string, long> values_;
};

Report runChild(const std::vector<std::string> &args) {
    Child child(args);
    int status = 0;
    std::string text = child.output(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n"
                                                               << text;
    return Report(text);
}

// A file that cannot grow: every add either is refused with -1 and leaves nothing, or
// returns 0 and is committed once space is back, without another call. While the
// fault lasts, EndTransaction tells whether its commit happened.
TEST(FullDisk, AcceptedAddsAreCommittedOnceSpaceReturns) {
    test::TempDir dir;
    const std::string path = dir.file("full.db");
    auto r = runChild({"full", path, "lift"});
    SCOPED_TRACE(::testing::Message() << "accepted " << r["accepted"] << ", refused "
                                      << r["refused"] << ", EndTransaction " << r["end"]);
    ASSERT_EQ(r["limit_holds"], 1) << "the file-size limit does not work here";
    ASSERT_EQ(r["accepted"] + r["refused"], 2000);
    // The file could not take 2,000 organisations, so the library must have noticed.
    EXPECT_TRUE(r["refused"] > 0 || r["end"] != 0) << "the full file went unnoticed";
    EXPECT_TRUE(r["end"] != 0 || r["ended_missing"] == 0)
        << "EndTransaction returned 0 with " << r["ended_missing"]
        << " accepted adds not in the file";
    EXPECT_EQ(r["ended_extra"], 0);
    EXPECT_EQ(r["lifted_readable"], 1);
    EXPECT_EQ(r["lifted_missing"], 0)
        << "accepted adds still missing " << r["waited_ms"] << " ms after space returned";
    EXPECT_EQ(r["lifted_extra"], 0);
    EXPECT_EQ(r["disconnect"], 0);
    EXPECT_EQ(r["closed_missing"], 0);
    EXPECT_EQ(r["closed_extra"], 0);
    EXPECT_EQ(test::Raw(path).scalar("PRAGMA integrity_check"), "ok");
}

// A disconnect while the file cannot grow reports what it could not commit.
TEST(FullDisk, DisconnectThatCannotCommitReportsIt) {
    test::TempDir dir;
    const std::string path = dir.file("full.db");
    auto r = runChild({"full", path, "disconnect"});
    SCOPED_TRACE(::testing::Message() << "accepted " << r["accepted"] << ", refused "
                                      << r["refused"] << ", DisConnect " << r["disconnect"]);
    ASSERT_EQ(r["limit_holds"], 1) << "the file-size limit does not work here";
    ASSERT_EQ(r["accepted"] + r["refused"], 2000);
    EXPECT_TRUE(r["refused"] > 0 || r["disconnect"] != 0) << "the full file went unnoticed";
    EXPECT_TRUE(r["disconnect"] != 0 || r["closed_missing"] == 0)
        << "DisConnect returned 0 with " << r["closed_missing"] << " accepted adds not in the file";
    EXPECT_EQ(r["closed_extra"], 0);
    EXPECT_EQ(r["disconnected_refuses"], 1) << "the handle stayed connected";
    EXPECT_EQ(test::Raw(path).scalar("PRAGMA integrity_check"), "ok");
}

std::string rightTable(int i) {
    return "r" + std::to_string(i);
}

// Many caller-named right tables make many distinct statements, more than a connection
// keeps prepared. A write that finds the open transaction has only read, while another
// connection holds the write lock, must wait its turn and be committed, however full
// the statement cache is when it comes. The cache holds 256 texts; the number of
// distinct statements run before the write sweeps a window just under twice that, so
// that in some round the cache is full, having already evicted, when the write comes.
TEST(StatementCache, WriteMeetingALockAfterManyDistinctStatements) {
    test::TempDir dir;
    const std::string path = dir.file("rights.db");
    constexpr int kTables = 300;
    {
        test::Raw raw(path);
        raw.exec("BEGIN");
        for (int i = 0; i < kTables; ++i)
            raw.exec("CREATE TABLE " + rightTable(i) + "(id INTEGER PRIMARY KEY, right INTEGER)");
        raw.exec("CREATE TABLE w(id INTEGER PRIMARY KEY, right INTEGER)");
        raw.exec("COMMIT");
    }
    test::Raw other(path);
    for (int distinct = 500; distinct <= 516; ++distinct) {
        SCOPED_TRACE(::testing::Message() << distinct << " distinct statements");
        DbContext *db = nullptr;
        ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
        // Reads after an explicit commit run on their own, so the statements pile up
        // with no commit in between.
        ASSERT_EQ(kovi_SQLite_EndTransaction(db), 0);
        for (int i = 0; i < distinct; ++i)
            kovi_SQLite_SelectRightData(db, 0, 0, nullptr, rightTable(i % kTables).c_str());
        other.exec("BEGIN IMMEDIATE");
        ASSERT_EQ(kovi_SQLite_BeginTransaction(db), 0);
        // The open transaction has read and holds the file's read lock.
        kovi_SQLite_SelectRightData(db, 0, 0, nullptr,
                                    rightTable((distinct - 1) % kTables).c_str());
        std::thread release([&] {
            std::this_thread::sleep_for(100ms);
            other.exec("COMMIT");
        });
        EXPECT_EQ(kovi_SQLite_AddRightDataEx(db, "w", 7, distinct), 0);
        release.join();
        EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
        EXPECT_EQ(other.scalar("SELECT right FROM w WHERE id=" + std::to_string(distinct)), "7");
    }
}

// Two busy loops on every core and more, for as long as the object lives.
class BusyMachine {
  public:
    BusyMachine() {
        unsigned loops = 2 * std::max(2u, std::thread::hardware_concurrency()) + 4;
        for (unsigned i = 0; i < loops; ++i)
            loops_.push_back(std::make_unique<Child>(std::vector<std::string>{"spin"}));
    }

  private:
    std::vector<std::unique_ptr<Child>> loops_;
};

// CLOCK_MONOTONIC, which the writer processes share with this one.
int64_t monotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void sleepUntilNs(int64_t ns) {
    timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// Writer processes start together, once they have had time to connect.
int64_t startSoon() {
    return monotonicNs() + 1000000000;
}

void makeTables(const std::string &path) {
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
    kovi_SQLite_CreateTab(db);
    ASSERT_EQ(kovi_SQLite_EndTransaction(db), 0);
    ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);
}

// Writer threads adding in a tight loop on a machine with every core busy, their handle
// connected from a thread of low priority (as from a client's background thread): while
// adds keep being acknowledged, commits keep coming. Each writer thread reads the
// file's change counter after every acknowledged add; the longest time over which adds
// were acknowledged while the counter stood still is at most about a commit interval
// plus one call, and the bound leaves room for a slow, crowded machine.
TEST(CommitGap, AcknowledgedAddsAreCommittedWhileWritersLoop) {
    test::TempDir dir;
    const std::string path = dir.file("gap.db");
    makeTables(path);
    const int64_t start = startSoon();
    // Four threads for three seconds, beside more busy loops than the machine has cores.
    // The handle is connected at normal priority, as the header asks: a worker that runs
    // below the callers' priority can still be kept from a commit it has begun.
    Child writer({"flat", path, std::to_string(start), "3", "4", "1", "0"});
    {
        BusyMachine busy;
        sleepUntilNs(start + 3000000000);
    }
    int status = 0;
    auto r = Report(writer.output(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    SCOPED_TRACE(::testing::Message()
                 << r["calls"] << " adds, longest call " << r["worst_us"] << " us");
    EXPECT_GT(r["calls"], 0);
    EXPECT_EQ(r["failures"], 0);
    // Four intervals: the interval itself, a call, and room for a crowded machine.
    const long boundUs = 4 * std::chrono::microseconds(drelm::policy::kCommitInterval).count();
    EXPECT_LT(r["still_us"], boundUs)
        << "adds were acknowledged for " << r["still_us"] / 1000 << " ms with no commit";
    EXPECT_EQ(r["disconnect"], 0);
    EXPECT_EQ(test::Raw(path).scalar("SELECT count(*) FROM org_tab"), std::to_string(r["calls"]));
}

// What one writer, a process or a thread with its own handle, did in a fairness run.
struct Share {
    long calls = 0;
    long failures = 0;
    long worstUs = 0;
};

// Writers on one file share it: each makes progress, and none has an add fail or wait
// most of the busy bound while the others write. Every add reported done is in the file.
void expectFairShares(const std::vector<Share> &shares, const std::string &path) {
    long total = 0;
    for (const Share &share : shares) total += share.calls;
    const double mean = double(total) / double(shares.size());
    for (size_t w = 0; w < shares.size(); ++w) {
        SCOPED_TRACE(::testing::Message() << "writer " << w << ": " << shares[w].calls
                                          << " adds against a mean of " << mean);
        EXPECT_GE(double(shares[w].calls), 0.05 * mean);
        EXPECT_EQ(shares[w].failures, 0);
        EXPECT_LT(shares[w].worstUs, DRELM_SQLITE_BUSY_TIMEOUT_MS * 1000 / 2);
    }
    EXPECT_EQ(test::Raw(path).scalar("SELECT count(*) FROM org_tab"), std::to_string(total));
}

constexpr int kFairWriters = 4;
constexpr auto kFairRun = 4s;

TEST(Fairness, ProcessesWritingFlatOutAllMakeProgress) {
    test::TempDir dir;
    const std::string path = dir.file("fair.db");
    makeTables(path);
    const std::string start = std::to_string(startSoon());
    std::vector<std::unique_ptr<Child>> writers;
    for (int p = 0; p < kFairWriters; ++p)
        writers.push_back(std::make_unique<Child>(
            std::vector<std::string>{"flat", path, start, std::to_string(kFairRun.count()), "1",
                                     std::to_string(1 + p * 10000000)}));
    std::vector<Share> shares;
    for (auto &writer : writers) {
        int status = 0;
        auto r = Report(writer->output(&status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(r["disconnect"], 0);
        shares.push_back(Share{r["calls"], r["failures"], r["worst_us"]});
    }
    expectFairShares(shares, path);
}

TEST(Fairness, HandlesInOneProcessWritingFlatOutAllMakeProgress) {
    test::TempDir dir;
    const std::string path = dir.file("fair.db");
    makeTables(path);
    std::vector<DbContext *> handles(kFairWriters, nullptr);
    for (DbContext *&db : handles) ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
    std::vector<Share> shares(kFairWriters);
    const auto end = Clock::now() + kFairRun;
    std::vector<std::thread> writers;
    for (int w = 0; w < kFairWriters; ++w) {
        writers.emplace_back([&, w] {
            Share &share = shares[size_t(w)];
            OrgData org = test::zeroed<OrgData>();
            for (int32_t key = 1 + w * 10000000; Clock::now() < end; ++key) {
                org.orgId = key;
                auto start = Clock::now();
                int rc = kovi_SQLite_AddOrgData(handles[size_t(w)], &org);
                long us =
                    long(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)
                             .count());
                share.worstUs = std::max(share.worstUs, us);
                ++(rc == 0 ? share.calls : share.failures);
            }
        });
    }
    for (std::thread &writer : writers) writer.join();
    for (DbContext *db : handles) EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    expectFairShares(shares, path);
}

}  // namespace
