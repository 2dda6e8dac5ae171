// The shared mode: a client's threads on one handle, as a client's screen and its alarm
// intake meet there: five threads adding alarms as fast as they come, one list view
// refreshing every 20 ms (count the alarms of one handling state, read its last page),
// two alarm handlers reading an alarm by gId and updating it (out of the listed state). What a
// thread waits for is its longest single call, so the table gives it per kind of call beside the
// median, and the adds' throughput. Raw SQLite does the same work on one connection
// under a lock of the client's (std::mutex), committing every 10 ms. Each case runs in
// a child process on its own copy of a file of 10^5 alarms, half in the listed state.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "fixture.h"
#include "harness.h"
#include "records.h"

namespace perf {

namespace {

constexpr int kAdders = 5;
constexpr int kHandlers = 2;
constexpr int kThreads = kAdders + 1 + kHandlers;
constexpr double kSeconds = 3.0;
constexpr int64_t kAlarms = 100000;
constexpr int32_t kListed = 1;  // the handling state the list view shows
constexpr int kPageRows = 50;

enum Kind { kAdd, kCount, kPage, kSelect, kUpdate, kKinds };
const char *const kKindNames[kKinds] = {"add an alarm", "list view: count of the listed state",
                                        "list view: its last page", "select an alarm by gId",
                                        "update an alarm by gId"};

// How one side makes each kind of call. The list view's count returns the alarms in
// the listed state (-1 when refused), its page the rows it holds.
class Side {
  public:
    virtual ~Side() = default;
    virtual bool add(const AlarmInfoData &rec) = 0;
    virtual int64_t count() = 0;
    virtual int32_t page(int64_t count) = 0;
    virtual int32_t select(const char *gId) = 0;
    virtual bool update(const char *gId, const AlarmInfoData &rec) = 0;
};

class LibrarySide : public Side {
  public:
    explicit LibrarySide(const std::string &path) : lib_(path) {}
    bool add(const AlarmInfoData &rec) override {
        return kovi_SQLite_AddAlarmInfoData(lib_.db(), &rec) == 0;
    }
    int64_t count() override {
        AlarmInfoData filter{};
        filter.dealType = kListed;
        int32_t n = 0;
        return kovi_SQLite_GetAlarmCount(lib_.db(), &filter, &n) == 0 ? n : -1;
    }
    int32_t page(int64_t count) override {
        int32_t rows = 0;
        AlarmInfoData *page = nullptr;
        kovi_SQLite_SelectAlarmInfoDataShowSave(
            lib_.db(), static_cast<int32_t>((count + kPageRows - 1) / kPageRows), kListed, &rows,
            &page);
        if (rows > 0) kovi_SQLite_FreeAlarmInfoDataSave(lib_.db(), page);
        return rows;
    }
    int32_t select(const char *gId) override {
        AlarmInfoData filter{}, *rows = nullptr;
        std::snprintf(filter.gId, sizeof filter.gId, "%s", gId);
        int32_t count = 0;
        kovi_SQLite_SelectAlarmInfoDataSave(lib_.db(), &filter, &count, &rows, 1, 0);
        if (count > 0) kovi_SQLite_FreeAlarmInfoDataSave(lib_.db(), rows);
        return count;
    }
    bool update(const char *gId, const AlarmInfoData &rec) override {
        return kovi_SQLite_UpdateAlarmInfoData(lib_.db(), gId, &rec) == 0;
    }

  private:
    Library lib_;
};

// The statements the library runs for these calls, on one connection under a lock.
class RawSide : public Side {
  public:
    explicit RawSide(const std::string &path) : raw_(path, Raw::Commit::Interval) {}
    bool add(const AlarmInfoData &rec) override {
        std::lock_guard<std::mutex> guard(lock_);
        sqlite3_stmt *s = raw_.statement(Rows<AlarmInfoData>::insert);
        bindRecord(s, rec);
        raw_.write(s);
        return true;
    }
    int64_t count() override {
        std::lock_guard<std::mutex> guard(lock_);
        sqlite3_stmt *count = raw_.statement("SELECT count(*) FROM alarminfo_tab WHERE dealType=?");
        sqlite3_bind_int(count, 1, kListed);
        const int64_t n = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
        sqlite3_reset(count);
        raw_.afterRead();
        return n;
    }
    int32_t page(int64_t n) override {
        std::lock_guard<std::mutex> guard(lock_);
        sqlite3_stmt *page = raw_.statement(
            "SELECT * FROM alarminfo_tab WHERE dealType=? AND id<>? ORDER BY id LIMIT ? OFFSET ?");
        sqlite3_bind_int(page, 1, kListed);
        sqlite3_bind_int(page, 2, 0);
        sqlite3_bind_int(page, 3, kPageRows);
        sqlite3_bind_int64(page, 4, (n + kPageRows - 1) / kPageRows * kPageRows - kPageRows);
        int32_t rows = 0;
        std::free(readAll<AlarmInfoData>(page, rows));
        raw_.afterRead();
        return rows;
    }
    int32_t select(const char *gId) override {
        std::lock_guard<std::mutex> guard(lock_);
        sqlite3_stmt *s = raw_.statement("SELECT * FROM alarminfo_tab WHERE gId=?");
        sqlite3_bind_text(s, 1, gId, -1, SQLITE_STATIC);
        int32_t count = 0;
        std::free(readAll<AlarmInfoData>(s, count));
        raw_.afterRead();
        return count;
    }
    bool update(const char *gId, const AlarmInfoData &rec) override {
        std::lock_guard<std::mutex> guard(lock_);
        sqlite3_stmt *s =
            raw_.statement("UPDATE alarminfo_tab SET remark=?,dealType=? WHERE gId=?");
        Binder(s).text(rec.remark).integer(rec.dealType);
        sqlite3_bind_text(s, 3, gId, -1, SQLITE_STATIC);
        raw_.write(s);
        return true;
    }

  private:
    std::mutex lock_;
    Raw raw_;
};

// One case in a child process, which prints each kind's median and p99 as it ends. Its
// report: more[kind] the longest call of each kind, more[kKinds] the adds per second.
ChildResult runCase(bool library, const std::string &master, int repetition) {
    static_assert(kKinds + 1 <= sizeof ChildResult::more / sizeof(double), "the report holds them");
    return inChild([&](ChildResult &out) {
        std::string path = scratchPath("shared.db");
        copyFile(master, path);
        {
            std::unique_ptr<Side> side;
            if (library)
                side = std::make_unique<LibrarySide>(path);
            else
                side = std::make_unique<RawSide>(path);
            std::atomic<bool> stop{false};
            std::atomic<int64_t> faults{0};
            std::vector<std::vector<double>> times(kThreads * kKinds);
            std::vector<std::thread> threads;
            auto record = [&](int t, Kind kind, Clock::time_point began) {
                times[static_cast<size_t>(t * kKinds + kind)].push_back(secondsSince(began));
            };
            Clock::time_point start = Clock::now();
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    std::minstd_rand random(static_cast<unsigned>(t * 7919 + repetition));
                    char gId[64];
                    int64_t added = 0;
                    AlarmInfoData handled{};
                    std::snprintf(handled.remark, sizeof handled.remark, "confirmed");
                    handled.dealType = 2;
                    Clock::time_point nextRefresh = Clock::now();
                    while (!stop.load(std::memory_order_relaxed)) {
                        if (t < kAdders) {
                            AlarmInfoData rec = makeAlarm(10000000LL * (t + 1) + ++added);
                            Clock::time_point began = Clock::now();
                            if (!side->add(rec)) ++faults;
                            record(t, kAdd, began);
                        } else if (t == kAdders) {
                            std::this_thread::sleep_until(nextRefresh);
                            nextRefresh += std::chrono::milliseconds(20);
                            Clock::time_point began = Clock::now();
                            const int64_t n = side->count();
                            record(t, kCount, began);
                            if (n < 0) ++faults;
                            // The page may come out short or empty: the handlers move
                            // alarms out of the state between the two calls.
                            began = Clock::now();
                            side->page(n);
                            record(t, kPage, began);
                        } else {
                            alarmKey(gId, sizeof gId, 1 + static_cast<int64_t>(random() % kAlarms));
                            Clock::time_point began = Clock::now();
                            if (side->select(gId) != 1) ++faults;
                            record(t, kSelect, began);
                            began = Clock::now();
                            if (!side->update(gId, handled)) ++faults;
                            record(t, kUpdate, began);
                        }
                    }
                });
            std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
            stop.store(true);
            for (std::thread &thread : threads) thread.join();
            double elapsed = secondsSince(start);
            int64_t adds = 0;
            for (int k = 0; k < kKinds; ++k) {
                std::vector<double> all;
                for (int t = 0; t < kThreads; ++t) {
                    const auto &v = times[static_cast<size_t>(t * kKinds + k)];
                    all.insert(all.end(), v.begin(), v.end());
                }
                if (k == kAdd) adds = static_cast<int64_t>(all.size());
                out.more[k] = all.empty() ? 0 : percentile(all, 1.0);
                std::printf("    %s %s: %lld calls, median %s, p99 %s, longest %s\n",
                            library ? "lib" : "raw", kKindNames[k],
                            static_cast<long long>(all.size()),
                            all.empty() ? "-" : formatTime(median(all)).c_str(),
                            all.empty() ? "-" : formatTime(percentile(all, 0.99)).c_str(),
                            all.empty() ? "-" : formatTime(percentile(all, 1.0)).c_str());
            }
            std::fflush(stdout);
            out.more[kKinds] = static_cast<double>(adds) / elapsed;
            out.faults = faults.load();
        }  // closed: what is pending commits
        removeFile(path);
    });
}

}  // namespace

void runShared(const Options &options) {
    const int repetitions = options.repetitions ? options.repetitions : 3;
    std::printf(
        "== shared: one handle, %d threads for %.0f s: %d adding alarms, a list view every 20 ms "
        "(count of one handling state + its last page), %d handlers (select by gId, then update "
        "it); %s alarms, half in the listed state; %d repetitions, lib and raw in turn\n",
        kThreads, kSeconds, kAdders, kHandlers, formatCount(kAlarms).c_str(), repetitions);
    Clock::time_point started = Clock::now();
    FamilyFiles files = buildFamilies(Sizes{0, kAlarms, 0, 0}, "shared");
    {
        Raw raw(files.alarms, Raw::Commit::Never);
        raw.exec("UPDATE alarminfo_tab SET dealType = id % 2");
        raw.commitNow();
    }
    std::vector<double> longest[2][kKinds], rates[2];
    int64_t faults[2] = {};
    for (int r = 0; r < repetitions; ++r)
        for (int k = 0; k < 2; ++k) {
            const int side = (k + r) % 2;  // 0 lib, 1 raw
            const ChildResult result = runCase(side == 0, files.alarms, r);
            for (int kind = 0; kind < kKinds; ++kind)
                longest[side][kind].push_back(result.more[kind]);
            rates[side].push_back(result.more[kKinds]);
            faults[side] += result.faults;
        }
    // A thread should never wait long for one call, however busy the others keep the
    // handle.
    constexpr double kLongestTarget = 0.025;
    Table table({"longest single call (worst of the repetitions)", "lib", "raw", "lib target"});
    for (int kind = 0; kind < kKinds; ++kind) {
        double worst[2] = {};
        for (int side = 0; side < 2; ++side)
            for (double v : longest[side][kind]) worst[side] = std::max(worst[side], v);
        table.add({kKindNames[kind], formatTime(worst[0]), formatTime(worst[1]),
                   std::string("<= 25 ms: ") + (worst[0] <= kLongestTarget ? "met" : "NOT met")});
        recordFigure(std::string("shared: longest ") + kKindNames[kind] + ", lib (ms)",
                     worst[0] * 1e3);
        recordFigure(std::string("shared: longest ") + kKindNames[kind] + ", raw (ms)",
                     worst[1] * 1e3);
    }
    recordFigure("shared: adds per second, lib/raw", median(rates[0]) / median(rates[1]));
    char libRate[32], rawRate[32];
    std::snprintf(libRate, sizeof libRate, "%.0f", median(rates[0]));
    std::snprintf(rawRate, sizeof rawRate, "%.0f", median(rates[1]));
    table.add({"adds per second (median)", libRate, rawRate, ""});
    table.add({"results", faults[0] ? std::to_string(faults[0]) + " wrong" : "as expected",
               faults[1] ? std::to_string(faults[1]) + " wrong" : "as expected", ""});
    table.print();
    removeFile(files.alarms);
    std::printf("shared mode took %.0f s\n\n", secondsSince(started));
}

}  // namespace perf
