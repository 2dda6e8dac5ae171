// The scale mode: the time per call and peak memory of the work that grows with a
// client's tables, at 10^4, 10^5 and (with --large) 10^6 rows, through the library
// beside raw SQLite (committing every 10 ms). Each measurement runs in a child process
// of its own, on its own copy of the file when it writes, so that its peak resident
// memory is its own; the library's and raw SQLite's children alternate in every
// repetition.
#include <cmath>
#include <cstdio>
#include <map>

#include "fixture.h"
#include "harness.h"
#include "workloads.h"

namespace perf {

namespace {

struct Figures {
    double lib = NAN, raw = NAN, ratio = NAN;
    int64_t libPeakKb = 0, rawPeakKb = 0, faults = 0;
};

const CallBudget kBudget{0.3, 1.0, 3, 2000};

// One side of a workload in a child: the call's mean time over the budget.
ChildResult runSide(const Workload &w, const std::string &master, bool library) {
    return inChild([&](ChildResult &result) {
        std::string path = master;
        if (w.modifies) {
            path = scratchPath(library ? "scale-lib.db" : "scale-raw.db");
            copyFile(master, path);
        }
        {
            CallBudget budget = kBudget;
            // Writes run for the whole budget's time, so that they span many commits
            // (the library commits the first change of a quiet spell at once, raw
            // SQLite after its interval: a few milliseconds of calls would weigh that
            // commit, not the calls).
            if (w.modifies) budget.maxCalls = INT64_MAX;
            if (w.maxCalls < budget.maxCalls) budget.maxCalls = w.maxCalls;
            if (library) {
                Library lib(path);
                Call call = w.library(lib, result.faults);
                result.seconds = timePerCall(call, budget, result.calls);
            } else {
                Raw raw(path, Raw::Commit::Interval);
                Call call = w.raw(raw, result.faults);
                result.seconds = timePerCall(call, budget, result.calls);
            }
        }
        if (w.modifies) removeFile(path);
    });
}

// Runs `side` (the library's when its argument is true, else raw SQLite's) in every
// repetition, each going first in turn.
template <class Side>
Figures interleaved(int repetitions, Side &&side) {
    std::vector<double> libTimes, rawTimes, ratio;
    Figures f;
    for (int r = 0; r < repetitions; ++r) {
        ChildResult result[2];
        for (int k = 0; k < 2; ++k) {
            bool library = (k + r) % 2 == 0;
            result[library ? 0 : 1] = side(library);
        }
        libTimes.push_back(result[0].seconds);
        rawTimes.push_back(result[1].seconds);
        ratio.push_back(result[0].seconds / result[1].seconds);
        f.libPeakKb = std::max(f.libPeakKb, result[0].peakKb);
        f.rawPeakKb = std::max(f.rawPeakKb, result[1].peakKb);
        f.faults += result[0].faults + result[1].faults;
    }
    f.lib = median(libTimes);
    f.raw = median(rawTimes);
    f.ratio = median(ratio);
    return f;
}

Figures measure(const Workload &w, const std::string &master, int repetitions) {
    return interleaved(repetitions, [&](bool library) { return runSide(w, master, library); });
}

// The statements that create the indexes of a file (none when the library makes none).
std::vector<std::string> indexStatements(const std::string &path) {
    std::vector<std::string> statements;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        statements.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return statements;
}

// A copy of a file without its indexes.
void copyWithoutIndexes(const std::string &from, const std::string &to) {
    copyFile(from, to);
    Raw raw(to, Raw::Commit::Each);
    std::vector<std::string> names;
    sqlite3_stmt *s =
        raw.statement("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL");
    while (sqlite3_step(s) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_reset(s);
    for (const std::string &name : names) raw.exec(("DROP INDEX \"" + name + "\"").c_str());
}

// CreateTab on files whose indexes are missing (a file of an earlier release) beside
// raw SQLite running the same CREATE INDEX statements, over the three files.
Figures createIndexes(const FamilyFiles &files, int repetitions, size_t &indexes) {
    const std::string *masters[] = {&files.alarms, &files.log, &files.children};
    std::vector<std::vector<std::string>> statements;
    indexes = 0;
    for (const std::string *master : masters) {
        statements.push_back(indexStatements(*master));
        indexes += statements.back().size();
    }
    return interleaved(repetitions, [&](bool library) {
        return inChild([&](ChildResult &result) {
            for (size_t i = 0; i < 3; ++i) {
                std::string path = scratchPath("scale-index.db");
                copyWithoutIndexes(*masters[i], path);
                // From opening the file to closing it, the commit included.
                Clock::time_point start = Clock::now();
                if (library) {
                    Library lib(path);
                    kovi_SQLite_CreateTab(lib.db());
                } else {
                    Raw db(path, Raw::Commit::Never);
                    for (const std::string &sql : statements[i]) db.exec(sql.c_str());
                }  // closed here
                result.seconds += secondsSince(start);
                if (indexStatements(path).size() != statements[i].size()) ++result.faults;
                removeFile(path);
            }
        });
    });
}

std::string scaleName(int64_t rows) {
    int exponent = static_cast<int>(std::lround(std::log10(static_cast<double>(rows))));
    int64_t power = 1;
    for (int i = 0; i < exponent; ++i) power *= 10;
    return power == rows ? "10^" + std::to_string(exponent) : formatCount(rows);
}

}  // namespace

void runScale(const Options &options) {
    const int repetitions = options.repetitions ? options.repetitions : 3;
    std::vector<int64_t> scales = options.scales;
    if (scales.empty()) {
        scales = {10000, 100000};
        if (options.large) scales.push_back(1000000);
    }
    std::printf(
        "== scale: time per call (mean over up to 1 s of calls; median of %d repetitions) and "
        "peak resident memory (the largest of the repetitions), each measurement in a child "
        "process of its own; raw SQLite commits every 10 ms; lib/raw is the median of the "
        "repetitions' ratios\n",
        repetitions);
    Clock::time_point started = Clock::now();
    checkBuilderAndPrintFloor();

    const std::string kCreateTab = "CreateTab on files without the library's indexes";
    std::vector<std::string> order;
    std::map<std::string, std::map<int64_t, Figures>> all;
    for (int64_t rows : scales) {
        Clock::time_point scaleStart = Clock::now();
        const Sizes sizes{0, rows, rows, rows};
        FamilyFiles files = buildFamilies(sizes, "scale");
        std::printf(
            "\n-- %s rows: %s alarms, %s log entries, %s related channels, dubious and target "
            "faces each (files built in %.1f s)\n",
            scaleName(rows).c_str(), formatCount(rows).c_str(), formatCount(rows).c_str(),
            formatCount(rows).c_str(), secondsSince(scaleStart));
        Table table({"work", "lib", "raw", "lib/raw", "lib peak", "raw peak", "results"});
        auto add = [&](const std::string &name, const Figures &f) {
            table.add({name, formatTime(f.lib), formatTime(f.raw), formatRatio(f.ratio),
                       formatMb(f.libPeakKb), formatMb(f.rawPeakKb),
                       f.faults ? std::to_string(f.faults) + " wrong" : "as expected"});
            if (all.find(name) == all.end()) order.push_back(name);
            all[name][rows] = f;
        };
        for (const Workload &w : workloads(sizes, Set::Scale)) {
            if (w.maxCalls == 0) {
                table.add({w.name, "–", "–", "–", "–", "–", "too few rows"});
                if (all.find(w.name) == all.end()) order.push_back(w.name);
                all[w.name][rows] = Figures();
                continue;
            }
            add(w.name, measure(w, files.of(w.file), repetitions));
        }
        size_t indexes = 0;
        Figures created = createIndexes(files, repetitions, indexes);
        add(kCreateTab, created);
        table.print();
        std::printf("   (the files hold %zu index%s of the library's; %s rows took %.0f s)\n",
                    indexes, indexes == 1 ? "" : "es", scaleName(rows).c_str(),
                    secondsSince(scaleStart));
        for (const std::string *path : {&files.alarms, &files.log, &files.children})
            removeFile(*path);
    }

    // The table of the whole run: the library's time per call at each scale, and raw
    // SQLite's at the largest.
    const int64_t largest = scales.back();
    std::vector<std::string> header{"work"};
    for (int64_t rows : scales) header.push_back("lib " + scaleName(rows));
    header.push_back("raw " + scaleName(largest));
    header.push_back("lib/raw " + scaleName(largest));
    Table summary(header);
    for (const std::string &name : order) {
        std::vector<std::string> row{name};
        const bool memory = name == "all alarms as a returned array";
        for (int64_t rows : scales) {
            const Figures &f = all[name][rows];
            row.push_back(formatTime(f.lib) +
                          (memory && !std::isnan(f.lib) ? ", " + formatMb(f.libPeakKb) : ""));
        }
        const Figures &f = all[name][largest];
        row.push_back(formatTime(f.raw) +
                      (memory && !std::isnan(f.raw) ? ", " + formatMb(f.rawPeakKb) : ""));
        row.push_back(formatRatio(f.ratio));
        summary.add(row);
    }
    std::printf("\n-- summary: time per call (and peak memory of the returned array)\n");
    summary.print();
    const Figures &first = all["page 1 of the alarms in one handling state"][largest];
    const Figures &deep = all["page 1,000 of them, paged in order from page 1"][largest];
    std::printf("library page 1,000 paged in order / page 1 at %s: %s (target <= 2)\n",
                scaleName(largest).c_str(), formatRatio(deep.lib / first.lib).c_str());
    std::printf("scale mode took %.0f s\n\n", secondsSince(started));
}

}  // namespace perf
