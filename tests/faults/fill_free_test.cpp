// A disk that fills with video and frees again, under a handle that several threads
// add and delete on. The store's files share a disk of 2 MB (the injector's limited
// space); every few hundred milliseconds the free space is taken (the files may not
// grow at all, or by a few pages) and given back. Once it is given back for good, commits must
// resume within a second, DisConnect must return 0, and the file must hold every acknowledged add
// exactly once, no add that was refused, and no row whose delete was acknowledged.
//
// The short form runs for a few seconds; DRELM_FILL_FREE_SECONDS=600 (or
// `sh scripts/run-stress fill-free 600`) is the long one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DrelmSQLite.h"
#include "injection.h"
#include "scratch.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int64_t kDisk = 2 << 20;
constexpr int kThreads = 3;
// Each thread deletes its oldest row once it has this many (a refused delete is tried
// again): the rows fill about two thirds of the disk, as a store beside video does, so
// that a transaction left to grow while commits fail soon no longer fits.
constexpr int kKept = 600;

template <size_t N>
void put(char (&field)[N], const std::string &text) {
    std::snprintf(field, N, "%s", text.c_str());
}

double seconds() {
    const char *text = std::getenv("DRELM_FILL_FREE_SECONDS");
    double s = text ? std::atof(text) : 0;
    return s > 0 ? s : 4;
}

// The file's change counter (bytes 24..27 of its header), which every commit moves;
// read without a lock. 0 when it cannot be read.
uint32_t changeCounter(int fd) {
    unsigned char bytes[4] = {};
    if (pread(fd, bytes, 4, 24) != 4) return 0;
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// What one writer thread was told.
struct Writer {
    std::vector<bool> added;    // by add number: acknowledged
    std::vector<bool> deleted;  // by add number: a delete acknowledged
    int64_t addsRefused = 0, deletesRefused = 0;
};

std::string gIdOf(int thread, size_t n) {
    return "w" + std::to_string(thread) + "-" + std::to_string(n);
}

TEST(FillAndFree, EveryAcknowledgedWriteOnceAndCommitsResumeWithinASecond) {
    faults::Scratch scratch;
    const std::string path = scratch.path + "/fill.db";
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
    ASSERT_EQ(kovi_SQLite_CreateTab(db), 0);
    ASSERT_EQ(kovi_SQLite_EndTransaction(db), 0);
    faults::limitSpace(path, kDisk);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);

    std::atomic<bool> stop{false};
    std::vector<Writer> writers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Writer &w = writers[t];
            AlarmInfoData r;
            std::memset(&r, 0, sizeof r);
            put(r.devId, "dev");
            r.devChanNo = t;
            put(r.remark, std::string(255, 'r'));
            put(r.capAlarmRect, std::string(400, 'c'));
            std::deque<size_t> kept;
            while (!stop.load()) {
                // The oldest kept row goes before another is added, so that what the
                // thread keeps stays bounded: the disk never fills with acknowledged
                // rows alone, only with the moving fill.
                if (kept.size() >= size_t(kKept)) {
                    AlarmInfoData filter;
                    std::memset(&filter, 0, sizeof filter);
                    put(filter.gId, gIdOf(t, kept.front()));
                    const int32_t del = kovi_SQLite_DelAlarmInfoData(db, &filter);
                    EXPECT_TRUE(del == 0 || del == -1) << del;
                    if (del == 0) {
                        w.deleted[kept.front()] = true;
                        kept.pop_front();
                    } else {
                        ++w.deletesRefused;
                        std::this_thread::sleep_for(1ms);
                        continue;
                    }
                }
                const size_t n = w.added.size();
                put(r.gId, gIdOf(t, n));
                const int32_t rc = kovi_SQLite_AddAlarmInfoData(db, &r);
                EXPECT_TRUE(rc == 0 || rc == -1) << rc;
                w.added.push_back(rc == 0);
                w.deleted.push_back(false);
                if (rc == 0) kept.push_back(n);
                w.addsRefused += rc != 0;
                // A client whose write was refused tries again a moment later.
                if (rc != 0) std::this_thread::sleep_for(1ms);
            }
        });

    // The video: the free space taken and given back every 100 to 400 ms.
    std::mt19937 random(12345);
    int fills = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds());
    while (Clock::now() < end) {
        // Full, or all but a few pages.
        faults::setSpaceLimit(faults::spaceUsed() + int64_t(random() % 3) * 16384);
        ++fills;
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 300));
        faults::setSpaceLimit(kDisk);
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 300));
    }
    // A last fill, then the space back for good: how long until the next commit.
    faults::setSpaceLimit(faults::spaceUsed());
    std::this_thread::sleep_for(400ms);
    const uint32_t before = changeCounter(fd);
    faults::setSpaceLimit(kDisk);
    const auto freed = Clock::now();
    auto resumed = Clock::time_point::max();
    while (Clock::now() - freed < 3s) {
        if (changeCounter(fd) != before) {
            resumed = Clock::now();
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(300ms);
    stop.store(true);
    for (std::thread &t : threads) t.join();
    const int64_t refusedForSpace = faults::spaceRefusals();
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    faults::setSpaceLimit(-1);
    ::close(fd);

    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, faults::baseVfs()),
              SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)), "ok");
    sqlite3_finalize(s);
    std::map<std::string, int> copies;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT gId FROM alarminfo_tab", -1, &s, nullptr), SQLITE_OK);
    while (sqlite3_step(s) == SQLITE_ROW)
        ++copies[reinterpret_cast<const char *>(sqlite3_column_text(s, 0))];
    sqlite3_finalize(s);
    sqlite3_close(raw);

    int64_t adds = 0, deletes = 0, lost = 0, undone = 0, twice = 0, unacknowledged = 0;
    std::string example;
    for (int t = 0; t < kThreads; ++t) {
        const Writer &w = writers[t];
        for (size_t n = 0; n < w.added.size(); ++n) {
            auto found = copies.find(gIdOf(t, n));
            const int held = found == copies.end() ? 0 : found->second;
            adds += w.added[n];
            deletes += w.deleted[n];
            const int expected = w.added[n] && !w.deleted[n] ? 1 : 0;
            if (held == expected) continue;
            if (example.empty())
                example = gIdOf(t, n) + " held " + std::to_string(held) + " times, expected " +
                          std::to_string(expected);
            if (held > 1)
                ++twice;
            else if (!w.added[n])
                ++unacknowledged;
            else if (held == 0)
                ++lost;
            else
                ++undone;
        }
    }
    int64_t addsRefused = 0, deletesRefused = 0;
    for (const Writer &w : writers)
        addsRefused += w.addsRefused, deletesRefused += w.deletesRefused;
    const double resumeMs =
        resumed == Clock::time_point::max()
            ? -1
            : std::chrono::duration<double, std::milli>(resumed - freed).count();
    std::printf(
        "fill and free, %.0f s, %d threads: %d fills, %lld writes refused for space; "
        "adds acknowledged %lld (refused %lld), deletes acknowledged %lld (refused %lld); "
        "lost %lld, deletes undone %lld, twice %lld, refused adds present %lld; commits "
        "resumed %.1f ms after the space came back\n",
        seconds(), kThreads, fills, static_cast<long long>(refusedForSpace),
        static_cast<long long>(adds), static_cast<long long>(addsRefused),
        static_cast<long long>(deletes), static_cast<long long>(deletesRefused),
        static_cast<long long>(lost), static_cast<long long>(undone), static_cast<long long>(twice),
        static_cast<long long>(unacknowledged), resumeMs);
    EXPECT_GT(refusedForSpace, 0) << "the disk never refused a write";
    EXPECT_EQ(lost + undone + twice + unacknowledged, 0) << example;
    EXPECT_GE(resumeMs, 0) << "no commit within 3 s of the space coming back";
    EXPECT_LE(resumeMs, 1000);
}

}  // namespace
