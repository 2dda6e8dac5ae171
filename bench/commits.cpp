// The commits mode: what one commit of one write costs, through the library and through
// raw SQLite on the same file system in the same run. Each sample is one add followed
// by its commit: kovi_SQLite_EndTransaction through the library (the worker may make
// that commit first; the call then waits for it), an insert in autocommit through raw
// SQLite at the setting the library uses (synchronous=EXTRA, which also syncs the
// directory after the journal is deleted) and at synchronous=FULL, so that the extra
// directory sync shows on its own. The three sides take turns, each going first in
// turn, after a short pause that lets the worker go idle.
#include <cstdio>
#include <thread>

#include "fixture.h"
#include "harness.h"
#include "records.h"

namespace perf {

namespace {

enum Side { kLib, kRawExtra, kRawFull, kSides };

constexpr std::chrono::milliseconds kPause{2};

}  // namespace

void runCommits(const Options &options) {
    const int samples = options.repetitions ? options.repetitions : 300;
    std::printf(
        "== commits: %d samples of one add and its commit, the library (EndTransaction) beside "
        "raw SQLite in autocommit at synchronous=EXTRA (the library's setting) and FULL\n",
        samples);
    Clock::time_point started = Clock::now();
    FamilyFiles files = buildFamilies(Sizes{0, 1000, 0, 0}, "commits");
    const char *names[kSides] = {"commits-lib.db", "commits-raw-extra.db", "commits-raw-full.db"};
    std::string paths[kSides];
    for (int s = 0; s < kSides; ++s) {
        paths[s] = scratchPath(names[s]);
        copyFile(files.alarms, paths[s]);
    }
    std::vector<double> times[kSides];
    int64_t faults = 0;
    {
        Library lib(paths[kLib]);
        Raw extra(paths[kRawExtra], Raw::Commit::Each);
        Raw full(paths[kRawFull], Raw::Commit::Each);
        extra.exec("PRAGMA synchronous=EXTRA");
        full.exec("PRAGMA synchronous=FULL");
        Raw *raws[kSides] = {nullptr, &extra, &full};
        for (int i = 0; i < samples; ++i) {
            AlarmInfoData alarm = makeAlarm(1001 + i);
            for (int k = 0; k < kSides; ++k) {
                int s = (k + i) % kSides;
                std::this_thread::sleep_for(kPause);
                Clock::time_point start = Clock::now();
                if (s == kLib) {
                    if (kovi_SQLite_AddAlarmInfoData(lib.db(), &alarm) != 0 ||
                        kovi_SQLite_EndTransaction(lib.db()) != 0)
                        ++faults;
                } else {
                    sqlite3_stmt *insert = raws[s]->statement(Rows<AlarmInfoData>::insert);
                    bindRecord(insert, alarm);
                    raws[s]->write(insert);
                }
                times[s].push_back(secondsSince(start));
            }
        }
    }
    for (int s = 0; s < kSides; ++s)
        if (rowCount(paths[s], "alarminfo_tab") != 1000 + samples) ++faults;
    Table table({"side", "p50", "p90", "p99", "results"});
    const char *sides[kSides] = {"lib (add + EndTransaction)", "raw, synchronous=EXTRA",
                                 "raw, synchronous=FULL"};
    for (int s = 0; s < kSides; ++s)
        table.add({sides[s], formatTime(median(times[s])), formatTime(percentile(times[s], 0.9)),
                   formatTime(percentile(times[s], 0.99)),
                   faults ? std::to_string(faults) + " wrong" : "as expected"});
    table.print();
    std::printf(
        "lib/raw EXTRA, p50: %s; raw EXTRA/FULL, p50: %s, p90: %s\n",
        formatRatio(median(times[kLib]) / median(times[kRawExtra])).c_str(),
        formatRatio(median(times[kRawExtra]) / median(times[kRawFull])).c_str(),
        formatRatio(percentile(times[kRawExtra], 0.9) / percentile(times[kRawFull], 0.9)).c_str());
    for (const std::string &path : paths) removeFile(path);
    removeFile(files.alarms);
    std::printf("commits mode took %.0f s\n\n", secondsSince(started));
}

}  // namespace perf
