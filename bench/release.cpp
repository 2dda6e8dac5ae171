// The release mode: the figures one release is compared on with the next, each beside
// raw SQLite doing the same work in the same run: 20,000 devices added in one explicit
// transaction, 20,000 keyed selects and 20,000 keyed updates of alarms, and a page the
// library remembers where to begin beside the OFFSET page raw SQLite reads. (The add's
// way to the file is the latency mode's.) scripts/run-bench --against runs it against
// another release's library too.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "calls.h"
#include "harness.h"
#include "records.h"

namespace perf {

namespace {

constexpr int64_t kDevices = 20000;
constexpr int64_t kKeyedCalls = 20000;

// One transaction of kDevices adds on a new file: the library's Begin/EndTransaction
// around its adds, raw SQLite's BEGIN and COMMIT around its inserts.
double libraryDevices(const std::string &path, int64_t &faults) {
    Library lib(path);
    Clock::time_point start = Clock::now();
    if (kovi_SQLite_BeginTransaction(lib.db()) != 0) ++faults;
    for (int64_t i = 1; i <= kDevices; ++i)
        if (libraryAdd(lib.db(), makeDevice(i)) != 0) ++faults;
    if (kovi_SQLite_EndTransaction(lib.db()) != 0) ++faults;
    return secondsSince(start);
}

double rawDevices(const std::string &path, int64_t &) {
    Raw raw(path, Raw::Commit::Each);
    sqlite3_stmt *insert = raw.statement(Rows<DevData>::insert);
    Clock::time_point start = Clock::now();
    raw.exec("BEGIN");
    for (int64_t i = 1; i <= kDevices; ++i) {
        const DevData device = makeDevice(i);  // bound without a copy: kept until the step
        bindRecord(insert, device);
        raw.write(insert);
    }
    raw.exec("COMMIT");
    return secondsSince(start);
}

// Median times of both sides and of their ratio, the sides in turn going first.
Measured measureDevices(int repetitions) {
    using Side = double (*)(const std::string &, int64_t &);
    const Side sides[2] = {libraryDevices, rawDevices};
    std::vector<double> times[2], ratios;
    Measured m;
    for (int r = 0; r < repetitions; ++r) {
        double t[2];
        for (int k = 0; k < 2; ++k) {
            const int s = (k + r) % 2;
            TablesFile file(s == 0 ? "release-lib.db" : "release-raw.db");
            t[s] = sides[s](file.path, m.faults) / static_cast<double>(kDevices);
            if (rowCount(file.path, "dev_tab") != kDevices) ++m.faults;
        }
        times[0].push_back(t[0]);
        times[1].push_back(t[1]);
        ratios.push_back(t[0] / t[1]);
    }
    m.time[kLib] = median(times[0]);
    m.time[kRaw1] = median(times[1]);
    m.libOverRaw1 = median(ratios);
    return m;
}

const Workload &named(const std::vector<Workload> &list, const char *name) {
    for (const Workload &w : list)
        if (w.name == name) return w;
    fail(std::string("no workload named ") + name);
}

}  // namespace

void runRelease(const Options &options) {
    const int repetitions = options.repetitions ? options.repetitions : 3;
    const Sizes sizes{0, 100000, 0, 0};
    std::printf(
        "== release: the figures compared from release to release, %d repetitions, the library "
        "and raw SQLite in turn; keyed calls and pages on %s alarms, raw committing every 10 ms\n",
        repetitions, formatCount(sizes.alarms).c_str());
    Clock::time_point started = Clock::now();
    checkBuilder();
    FamilyFiles files = buildFamilies(sizes, "release");
    const std::vector<Workload> list = workloads(sizes, Set::Calls);

    struct Row {
        const char *name;  // the figure's name, here and in the figures file
        const Measured m;
        double raw, ratio;  // the raw side's time and lib/raw
    };
    const Measured devices = measureDevices(repetitions);
    const Measured selects = measure(named(list, "select an alarm by gId, count-then-copy"), files,
                                     repetitions, kKeyedCalls);
    const Measured updates = measure(named(list, "update an alarm by gId (handling it)"), files,
                                     repetitions, kKeyedCalls);
    const Measured page =
        measure(named(list, "page 1,000 of them, paged in order from page 1"), files, repetitions);
    const Row rows[] = {
        {"insert 20,000 devices in one explicit transaction", devices, devices.time[kRaw1],
         devices.libOverRaw1},
        {"20,000 keyed selects (an alarm by gId, count-then-copy)", selects, selects.time[kRaw10],
         selects.libOverRaw10},
        {"20,000 keyed updates (an alarm by gId)", updates, updates.time[kRaw10],
         updates.libOverRaw10},
        {"remembered page 1,000 beside the OFFSET page", page, page.time[kRaw10],
         page.libOverRaw10},
    };
    Table table({"per call", "lib", "raw", "lib/raw", "results"});
    for (const Row &row : rows) {
        table.add({row.name, formatTime(row.m.time[kLib]), formatTime(row.raw),
                   formatRatio(row.ratio),
                   row.m.faults ? std::to_string(row.m.faults) + " wrong" : "as expected"});
        recordFigure(std::string(row.name) + ", lib/raw", row.ratio);
    }
    table.print();
    removeFile(files.alarms);
    std::printf("release mode took %.0f s\n\n", secondsSince(started));
}

}  // namespace perf
