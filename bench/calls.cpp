// The calls mode: the time per call of every workload through the library beside raw
// SQLite doing the same work, raw both committing every 10 ms (as the library must)
// and in one transaction, the three interleaved in every repetition.
#include "calls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "harness.h"

namespace perf {

namespace {

// A batch of reads takes about 40 ms; a batch of writes 250 ms, so that it spans many
// commits, whose time varies with the disk.
constexpr double kReadBatchSeconds = 0.04;
constexpr double kWriteBatchSeconds = 0.25;
constexpr std::chrono::milliseconds kSettle{15};

// Calls in a batch: doubled until a batch of the library's or of raw SQLite's calls
// takes `seconds` (whichever is slower: the library may answer a count from memory
// where raw SQLite walks an index), and small enough that every side's batches stay
// within what the file supports. Both sides make the same calls; `made`: how many.
int64_t calibrate(const Call &lib, const Call &raw, double seconds, int64_t maxCalls,
                  int repetitions, int64_t &made) {
    int64_t n = 1;
    const int64_t budget = maxCalls == INT64_MAX ? INT64_MAX : maxCalls / (repetitions + 4);
    made = 0;
    for (;;) {
        double slowest = 0;
        for (const Call *call : {&lib, &raw}) {
            Clock::time_point start = Clock::now();
            for (int64_t i = 0; i < n; ++i) (*call)();
            slowest = std::max(slowest, secondsSince(start));
        }
        made += n;
        if (slowest >= seconds || n * 2 > budget) return n;
        n *= 2;
    }
}

double batch(const Call &call, int64_t n) {
    Clock::time_point start = Clock::now();
    for (int64_t i = 0; i < n; ++i) call();
    double perCall = secondsSince(start) / static_cast<double>(n);
    std::this_thread::sleep_for(kSettle);  // the library's worker commits the batch's tail
    return perCall;
}

}  // namespace

Measured measure(const Workload &w, const FamilyFiles &files, int repetitions, int64_t calls) {
    Measured m;
    const std::string &master = files.of(w.file);
    std::string paths[kSides] = {master, master, master};
    if (w.modifies) {
        const char *names[kSides] = {"calls-lib.db", "calls-raw10.db", "calls-raw1.db"};
        for (int s = 0; s < kSides; ++s) {
            paths[s] = scratchPath(names[s]);
            copyFile(master, paths[s]);
        }
    }
    {
        int64_t faults[kSides] = {};
        Library lib(paths[kLib]);
        Raw raw10(paths[kRaw10], Raw::Commit::Interval);
        Raw raw1(paths[kRaw1], Raw::Commit::Never);
        Call sides[kSides] = {w.library(lib, faults[kLib]), w.raw(raw10, faults[kRaw10]),
                              w.raw(raw1, faults[kRaw1])};
        // The raw sides warm up with as many calls as the calibration made, so that
        // every side's k-th timed call does the same work (the same key, page or range).
        int64_t made = calls;
        if (calls > 0)
            for (int s = kLib; s <= kRaw10; ++s) batch(sides[s], calls);
        const int64_t n = calls > 0 ? calls
                                    : calibrate(sides[kLib], sides[kRaw10],
                                                w.modifies ? kWriteBatchSeconds : kReadBatchSeconds,
                                                w.maxCalls, repetitions, made);
        batch(sides[kRaw1], made);
        std::vector<double> times[kSides], ratio10, ratio1, commitCost;
        for (int r = 0; r < repetitions; ++r) {
            double t[kSides];
            for (int k = 0; k < kSides; ++k) {
                int s = (k + r) % kSides;  // each side goes first in turn
                t[s] = batch(sides[s], n);
            }
            for (int s = 0; s < kSides; ++s) times[s].push_back(t[s]);
            ratio10.push_back(t[kLib] / t[kRaw10]);
            ratio1.push_back(t[kLib] / t[kRaw1]);
            commitCost.push_back(t[kRaw10] / t[kRaw1]);
        }
        for (int s = 0; s < kSides; ++s) {
            m.time[s] = median(times[s]);
            m.faults += faults[s];
        }
        m.libOverRaw10 = median(ratio10);
        m.libOverRaw1 = median(ratio1);
        m.raw10OverRaw1 = median(commitCost);
    }
    if (w.modifies)
        for (const std::string &path : paths) removeFile(path);
    return m;
}

namespace {

// What one commit costs on the file system of the scratch directory: single-row
// inserts in autocommit.
double commitTime() {
    std::string path = scratchPath("commit.db");
    removeFile(path);
    std::vector<double> times;
    {
        Raw raw(path, Raw::Commit::Each);
        raw.exec("CREATE TABLE t(a)");
        sqlite3_stmt *insert = raw.statement("INSERT INTO t VALUES(1)");
        for (int i = 0; i < 20; ++i) {
            Clock::time_point start = Clock::now();
            raw.write(insert);
            times.push_back(secondsSince(start));
        }
    }
    removeFile(path);
    return median(times);
}

}  // namespace

void runCalls(const Options &options) {
    const int repetitions = options.repetitions ? options.repetitions : 7;
    const Sizes sizes{10000, 100000, 100000, 100000};
    std::printf(
        "== calls: time per call, %d repetitions; in each the library, raw SQLite committing "
        "every 10 ms and raw SQLite in one transaction run one batch each, in turn\n"
        "   files: %s organisations, %s alarms, %s log entries, %s related channels and as many "
        "dubious and target faces\n",
        repetitions, formatCount(sizes.orgs).c_str(), formatCount(sizes.alarms).c_str(),
        formatCount(sizes.logs).c_str(), formatCount(sizes.children).c_str());
    Clock::time_point started = Clock::now();
    checkBuilder();
    FamilyFiles files = buildFamilies(sizes, "calls");
    std::printf(
        "   files built in %.1f s; in the scratch directory one commit of one row takes %s "
        "(median of 20), against a commit interval of 10 ms\n\n",
        secondsSince(started), formatTime(commitTime()).c_str());

    Table table({"workload", "lib", "raw 10 ms", "raw 1 txn", "lib/raw10", "lib/raw1", "raw10/raw1",
                 "results"});
    std::vector<double> keyed, scans, commitCost;
    double page1 = NAN, deepPage = NAN;
    for (const Workload &w : workloads(sizes, Set::Calls)) {
        if (w.maxCalls == 0) {
            table.add({w.name, "–", "–", "–", "–", "–", "–", "too few rows"});
            continue;
        }
        Measured m = measure(w, files, repetitions);
        table.add({w.name, formatTime(m.time[kLib]), formatTime(m.time[kRaw10]),
                   formatTime(m.time[kRaw1]), formatRatio(m.libOverRaw10),
                   formatRatio(m.libOverRaw1), formatRatio(m.raw10OverRaw1),
                   m.faults ? std::to_string(m.faults) + " wrong" : "as expected"});
        recordFigure("calls: " + w.name + ", lib/raw10", m.libOverRaw10);
        if (w.group == Group::Add || w.group == Group::Keyed) keyed.push_back(m.libOverRaw10);
        if (w.group == Group::Scan) scans.push_back(m.libOverRaw10);
        if (w.modifies) commitCost.push_back(m.raw10OverRaw1);
        if (w.group == Group::Page) (std::isnan(page1) ? page1 : deepPage) = m.time[kLib];
    }
    table.print();
    std::printf(
        "\nmedian lib/raw10 over adds and keyed calls: %s (target <= 1.10)\n"
        "median lib/raw10 over scans:                %s (target <= 1.10)\n"
        "the 10 ms commit's own cost, median raw10/raw1 over the writes: %s\n"
        "library page 1,000 paged in order / page 1: %s (target <= 2)\n",
        formatRatio(median(keyed)).c_str(), formatRatio(median(scans)).c_str(),
        formatRatio(median(commitCost)).c_str(), formatRatio(deepPage / page1).c_str());
    recordFigure("calls: median lib/raw10 over adds and keyed calls", median(keyed));
    recordFigure("calls: median lib/raw10 over scans", median(scans));
    std::printf("calls mode took %.0f s\n\n", secondsSince(started));
}

}  // namespace perf
