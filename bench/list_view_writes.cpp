// drelm_list_view's writes: adds through the library beside raw SQLite committing every
// 10 ms with the same indexes and insert; what the state and device indexes cost a raw add
// (on a scratch copy without them); the time from an add's return to its commit in a
// stream of adds, seen from another thread; and the one-time cost of CreateTab making
// the alarm indexes on a file that lacks them, beside raw SQLite's CREATE INDEX.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "list_view.h"
#include "records.h"

namespace perf {
namespace {

constexpr int kAddReps = 7, kIndexReps = 3;
constexpr int64_t kStreamNs = 2000000000, kStreamEveryNs = 1000000, kWatchEveryNs = 50000;
const char *const kStateIndex = "drelm_alarminfo_dealType";
const char *const kDeviceIndex = "drelm_alarminfo_devId";

// Raw SQLite adding listed alarms from `next` on, committing every 10 ms.
class RawAdder {
  public:
    RawAdder(const std::string &path, int64_t next)
        : raw(path, Raw::Commit::Interval),
          insert_(raw.statement(Rows<AlarmInfoData>::insert)),
          next_(next) {}
    void operator()() {
        const AlarmInfoData a = listAlarm(next_++, kListed);
        bindRecord(insert_, a);
        raw.write(insert_);
    }
    double batch() {
        return addBatch(*this, [this] { raw.commitNow(); });
    }
    Raw raw;

  private:
    sqlite3_stmt *insert_;
    int64_t next_;
};

// Watches a file from another thread without a lock, every kWatchEveryNs: each time its
// change counter has moved and its journal is gone a commit is complete, and another
// connection then reads the largest row key it holds.
class CommitWatch {
  public:
    explicit CommitWatch(const std::string &path)
        : journal_(path + "-journal"),
          fd_(open(path.c_str(), O_RDONLY)),
          reader_(path, Raw::Commit::Each),
          last_(changeCounter(fd_)) {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                if (!committed(fd_, last_, journal_)) {
                    sleepNs(kWatchEveryNs);  // on one core, leaves it to the worker
                    continue;
                }
                const int64_t at = nowNs();
                last_ = changeCounter(fd_);
                seen_.emplace_back(at, scalar(reader_, "SELECT max(id) FROM alarminfo_tab"));
            }
        });
    }
    // The time from each add's return (`returned[k]`, the add of row `firstId + k`) to
    // the end of the commit that held it.
    std::vector<double> latencies(int64_t firstId, const std::vector<int64_t> &returned) {
        stop_.store(true);
        thread_.join();
        close(fd_);
        std::vector<double> out;
        size_t c = 0;
        for (size_t k = 0; k < returned.size(); ++k) {
            while (c < seen_.size() && seen_[c].second < firstId + static_cast<int64_t>(k)) ++c;
            if (c == seen_.size()) break;
            out.push_back(static_cast<double>(std::max<int64_t>(0, seen_[c].first - returned[k])) *
                          1e-9);
        }
        return out;
    }

  private:
    std::string journal_;
    int fd_;
    Raw reader_;
    uint32_t last_;
    std::atomic<bool> stop_{false};
    std::vector<std::pair<int64_t, int64_t>> seen_;  // when, and the largest row key then
    std::thread thread_;
};

// An add through `add` every millisecond for two seconds, then each add's time from its
// return to its commit (`ids` reads the file's largest row key before the first).
template <class Add>
std::vector<double> stream(const std::string &path, Raw &ids, Add &&add) {
    const int64_t firstId = scalar(ids, "SELECT max(id) FROM alarminfo_tab") + 1;
    CommitWatch watch(path);
    std::vector<int64_t> returned;
    const int64_t start = nowNs();
    for (int64_t at = start; at < start + kStreamNs; at += kStreamEveryNs) {
        sleepUntilNs(at);
        add();
        returned.push_back(nowNs());
    }
    sleepNs(100000000);  // the last adds' commit
    return watch.latencies(firstId, returned);
}

struct IndexText {
    std::string name, sql;
};

// The library's indexes on the file, with the statements that made them.
std::vector<IndexText> libraryIndexes(const std::string &path) {
    Raw raw(path, Raw::Commit::Each);
    std::vector<IndexText> out;
    sqlite3_stmt *s = raw.statement(
        "SELECT name, sql FROM sqlite_master WHERE type='index' AND name LIKE 'drelm_%'");
    while (sqlite3_step(s) == SQLITE_ROW)
        out.push_back({reinterpret_cast<const char *>(sqlite3_column_text(s, 0)),
                       reinterpret_cast<const char *>(sqlite3_column_text(s, 1))});
    sqlite3_reset(s);
    return out;
}

IndexText named(const std::vector<IndexText> &indexes, const char *name) {
    for (const IndexText &index : indexes)
        if (index.name == name) return index;
    fail(std::string("CreateTab made no index ") + name);
}

void dropIndexes(const std::string &path, const std::vector<IndexText> &indexes) {
    Raw raw(path, Raw::Commit::Each);
    for (const IndexText &index : indexes) raw.exec(("DROP INDEX " + index.name).c_str());
}

// The median one-time cost of making `indexes` on a file that lacks them: through
// CreateTab, then (after dropping them again) through raw SQLite's CREATE INDEX in one
// transaction. Raw SQLite leaves them made.
std::pair<double, double> buildIndexes(const std::string &path,
                                       const std::vector<IndexText> &indexes, size_t all,
                                       int64_t &faults) {
    std::vector<double> lib, raw;
    for (int r = 0; r < kIndexReps; ++r) {
        dropIndexes(path, indexes);
        {
            Library library(path);
            const Clock::time_point start = Clock::now();
            kovi_SQLite_CreateTab(library.db());  // -1: the tables were there
            lib.push_back(secondsSince(start));
        }
        if (libraryIndexes(path).size() != all) ++faults;
        dropIndexes(path, indexes);
        Raw made(path, Raw::Commit::Each);
        const Clock::time_point start = Clock::now();
        made.exec("BEGIN");
        for (const IndexText &index : indexes) made.exec(index.sql.c_str());
        made.exec("COMMIT");
        raw.push_back(secondsSince(start));
    }
    return {median(lib), median(raw)};
}

}  // namespace

void measureWrites(DbContext *lib, const std::string &libPath, const std::string &rawPath,
                   int64_t alarms, int64_t &nextAlarm, std::vector<Row> &rows, Table &indexCosts,
                   int64_t &faults) {
    const std::vector<IndexText> all = libraryIndexes(rawPath);
    const IndexText state = named(all, kStateIndex), device = named(all, kDeviceIndex);
    const auto two = buildIndexes(rawPath, {state, device}, all.size(), faults);
    const auto every = buildIndexes(rawPath, all, all.size(), faults);
    const std::string allOf = "all " + std::to_string(all.size());
    const std::string dropped = scratchPath("list-view-dropped.db");
    copyFile(rawPath, dropped);

    auto libAdd = [&] {
        const AlarmInfoData a = listAlarm(nextAlarm++, kListed);
        kovi_SQLite_AddAlarmInfoData(lib, &a);
    };
    RawAdder raw(rawPath, alarms + 1);
    // In pairs, each side first in turn; the ratio is the median of the pairs'.
    std::vector<double> libAdds, rawAdds, ratios;
    for (int r = 0; r < kAddReps; ++r) {
        for (int k = 0; k < 2; ++k)
            if ((k + r) % 2 == 0)
                libAdds.push_back(addBatch(libAdd, [&] { kovi_SQLite_EndTransaction(lib); }));
            else
                rawAdds.push_back(raw.batch());
        ratios.push_back(libAdds.back() / rawAdds.back());
    }
    rows.push_back({"add, per call (raw: committing every 10 ms)", median(libAdds), median(rawAdds),
                    1.15, true, median(ratios)});

    kovi_SQLite_EndTransaction(lib);
    std::vector<double> libStream, rawStream;
    {
        Raw ids(libPath, Raw::Commit::Each);
        libStream = stream(libPath, ids, libAdd);
    }
    raw.raw.commitNow();
    rawStream = stream(rawPath, raw.raw, raw);
    rows.push_back({"an add's return to its commit, in a stream of one add a ms: p50",
                    median(libStream), median(rawStream), 7e-3});
    rows.push_back({"the same, p90", percentile(libStream, 0.9), percentile(rawStream, 0.9)});

    rows.push_back(
        {"CreateTab: the state and device indexes on a file with the others (raw: "
         "CREATE INDEX)",
         two.first, two.second});
    rows.push_back(
        {"CreateTab: " + allOf + " indexes on a file with none", every.first, every.second});

    // Raw adds on the copy without one or both of the state and device indexes, in pairs
    // with adds on the file that has all (each first in turn); the cost is the median of the pairs'
    // differences.
    struct Variant {
        std::string what;
        std::vector<IndexText> drop, make;
    };
    const Variant variants[] = {
        {"without " + state.name, {state}, {}},
        {"without both", {device}, {}},
        {"without " + device.name, {}, {state}},
    };
    indexCosts.add({allOf, formatTime(median(rawAdds)), "–"});
    for (const Variant &variant : variants) {
        dropIndexes(dropped, variant.drop);
        RawAdder copy(dropped, alarms + 1);
        for (const IndexText &index : variant.make) copy.raw.exec(index.sql.c_str());
        copy.raw.commitNow();
        std::vector<double> times, costs;
        for (int r = 0; r < kAddReps; ++r) {
            const double first = r % 2 ? copy.batch() : raw.batch();
            const double second = r % 2 ? raw.batch() : copy.batch();
            times.push_back(r % 2 ? first : second);
            costs.push_back((r % 2 ? second : first) - times.back());
        }
        indexCosts.add({variant.what, formatTime(median(times)), formatTime(median(costs))});
    }
    removeFile(dropped);
}

}  // namespace perf
