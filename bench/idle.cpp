// What a connected handle costs while nothing happens, and how soon another connection
// sees an add.
//
// Idle: after one add and one select, and a settling spell, the context switches per
// second of the process's threads other than the main one (from
// /proc/self/task/*/status) and the CPU time per second of the whole process, the main
// thread sleeping. Raw SQLite has no thread of its own: its figures show what the
// process costs without one.
//
// Latency: after a quiet spell, one add; the time until another reader can see it,
// watched without taking a lock: the file's change counter (bytes 24-27 of the header)
// has moved and the rollback journal is gone, so the commit is complete. After every
// sample a count from another SQLite connection confirms the row is there. Raw SQLite
// adds in autocommit, the soonest it can make a row visible. The watcher looks every
// kPollEvery (and the system's timer slack), sleeping between looks.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "fixture.h"
#include "harness.h"
#include "records.h"

namespace perf {

namespace {

// Context switches of every thread of this process but the main one, and how many
// such threads there are.
int64_t otherThreadSwitches(int &threads) {
    threads = 0;
    int64_t total = 0;
    DIR *dir = opendir("/proc/self/task");
    if (!dir) fail("cannot read /proc/self/task");
    const std::string self = std::to_string(getpid());
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.' || self == entry->d_name) continue;
        std::string path = std::string("/proc/self/task/") + entry->d_name + "/status";
        FILE *status = std::fopen(path.c_str(), "r");
        if (!status) continue;  // the thread has ended
        ++threads;
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            long long n = 0;
            if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &n) == 1 ||
                std::sscanf(line, "nonvoluntary_ctxt_switches: %lld", &n) == 1)
                total += n;
        }
        std::fclose(status);
    }
    closedir(dir);
    return total;
}

double processCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Measures the idle spell of a child whose handles are set up; more[0]: the CPU time per
// second, more[1]: the threads.
void measureIdle(ChildResult &result, double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the worker settles
    int threads = 0;
    int64_t switches = otherThreadSwitches(threads);
    double cpu = processCpuSeconds();
    Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double elapsed = secondsSince(start);
    int after = 0;
    result.seconds = static_cast<double>(otherThreadSwitches(after) - switches) / elapsed;
    result.more[0] = (processCpuSeconds() - cpu) / elapsed;
    result.more[1] = threads;
}

// more[2]: the longest disconnect (the library's handles) or close (raw SQLite's).
ChildResult idleChild(const std::string &master, int handles, bool library, double seconds) {
    return inChild([&](ChildResult &result) {
        std::string path = scratchPath("idle.db");
        copyFile(master, path);
        AlarmInfoData alarm = makeAlarm(1000001), filter{};
        alarmKey(filter.gId, sizeof filter.gId, 10);
        if (library) {
            std::vector<std::unique_ptr<Library>> libs;
            for (int i = 0; i < handles; ++i) {
                libs.push_back(std::make_unique<Library>(path));
                kovi_SQLite_AddAlarmInfoData(libs.back()->db(), &alarm);
                AlarmInfoData *rows = nullptr;
                int32_t count = 0;
                kovi_SQLite_SelectAlarmInfoDataSave(libs.back()->db(), &filter, &count, &rows, 1,
                                                    0);
                if (count != 1) ++result.faults;
                if (count > 0) kovi_SQLite_FreeAlarmInfoDataSave(libs.back()->db(), rows);
            }
            measureIdle(result, seconds);
            for (std::unique_ptr<Library> &lib : libs) {
                Clock::time_point start = Clock::now();
                lib.reset();
                result.more[2] = std::max(result.more[2], secondsSince(start));
            }
        } else {
            std::vector<std::unique_ptr<Raw>> raws;
            for (int i = 0; i < handles; ++i) {
                raws.push_back(std::make_unique<Raw>(path, Raw::Commit::Each));
                Raw &raw = *raws.back();
                sqlite3_stmt *insert = raw.statement(Rows<AlarmInfoData>::insert);
                bindRecord(insert, alarm);
                raw.write(insert);
                sqlite3_stmt *select = raw.statement("SELECT * FROM alarminfo_tab WHERE gId=?");
                sqlite3_bind_text(select, 1, filter.gId, -1, SQLITE_STATIC);
                int32_t count = 0;
                std::free(readAll<AlarmInfoData>(select, count));
                if (count != 1) ++result.faults;
            }
            measureIdle(result, seconds);
            for (std::unique_ptr<Raw> &raw : raws) {
                Clock::time_point start = Clock::now();
                raw.reset();
                result.more[2] = std::max(result.more[2], secondsSince(start));
            }
        }
        removeFile(path);
    });
}

struct Watched {
    std::string path;
    std::string journal;
    int fd = -1;
    sqlite3 *reader = nullptr;
    int64_t rows = 0;
    std::vector<double> latency;
    std::vector<double> callTime;
    int64_t faults = 0;
};

// How long the latency mode's watcher sleeps between looks at the file.
constexpr std::chrono::microseconds kPollEvery{50};

// One sample: the add, then the wait until a reader could see it.
template <class Add>
void sample(Watched &w, Add &&add) {
    const uint32_t before = changeCounter(w.fd);
    Clock::time_point start = Clock::now();
    add();
    double call = secondsSince(start);
    // Between looks the watcher sleeps a little, so that on one core it leaves the core to
    // the library's worker, whose commit it waits for; the sleep bounds what it adds.
    for (;;) {
        if (changeCounter(w.fd) != before && access(w.journal.c_str(), F_OK) != 0) break;
        if (secondsSince(start) > 5) {
            ++w.faults;
            break;
        }
        std::this_thread::sleep_for(kPollEvery);
    }
    w.latency.push_back(secondsSince(start));
    w.callTime.push_back(call);
    // Another connection counts the rows: the add must be there.
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(w.reader, "SELECT count(*) FROM alarminfo_tab", -1, &s, nullptr);
    int64_t rows = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    if (rows != ++w.rows) ++w.faults;
    w.rows = rows;
}

}  // namespace

void runIdle(const Options &options) {
    std::printf(
        "== idle: a connected handle after one add and one select, %.0f s of nothing; context "
        "switches per second of the threads other than the main one, CPU time per second "
        "of the process, and the longest disconnect after it\n",
        options.idleSeconds);
    Clock::time_point started = Clock::now();
    FamilyFiles files = buildFamilies(Sizes{0, 1000, 0, 0}, "idle");
    Table table({"handles", "lib threads", "lib wake-ups/s", "lib CPU/s", "lib disconnect",
                 "raw wake-ups/s", "raw CPU/s", "raw close", "results"});
    for (int handles : {1, 8}) {
        ChildResult lib = idleChild(files.alarms, handles, true, options.idleSeconds);
        ChildResult raw = idleChild(files.alarms, handles, false, options.idleSeconds);
        char libRate[32], rawRate[32];
        std::snprintf(libRate, sizeof libRate, "%.1f", lib.seconds);
        std::snprintf(rawRate, sizeof rawRate, "%.1f", raw.seconds);
        table.add({std::to_string(handles), std::to_string(static_cast<int>(lib.more[1])), libRate,
                   formatTime(lib.more[0]), formatTime(lib.more[2]), rawRate,
                   formatTime(raw.more[0]), formatTime(raw.more[2]),
                   lib.faults + raw.faults ? "wrong rows" : "as expected"});
    }
    table.print();
    removeFile(files.alarms);
    std::printf("idle mode took %.0f s\n\n", secondsSince(started));
}

void runLatency(const Options &options) {
    const int samples = options.repetitions ? options.repetitions : 200;
    const auto quiet = std::chrono::milliseconds(options.quietMs);
    std::printf(
        "== latency: %d single adds of an alarm, each after %lld ms of quiet, library and raw "
        "SQLite (autocommit) in turn; visible = the file's change counter moved and its journal "
        "is gone (a count from another connection confirms each)\n",
        samples, static_cast<long long>(quiet.count()));
    Clock::time_point started = Clock::now();
    FamilyFiles files = buildFamilies(Sizes{0, 1000, 0, 0}, "latency");
    Watched watched[2];
    const char *names[2] = {"latency-lib.db", "latency-raw.db"};
    for (int s = 0; s < 2; ++s) {
        Watched &w = watched[s];
        w.path = scratchPath(names[s]);
        w.journal = w.path + "-journal";
        copyFile(files.alarms, w.path);
        w.fd = open(w.path.c_str(), O_RDONLY);
        sqlite3_open(w.path.c_str(), &w.reader);
        sqlite3_busy_timeout(w.reader, DRELM_SQLITE_BUSY_TIMEOUT_MS);
        w.rows = 1000;
    }
    {
        Library lib(watched[0].path);
        Raw raw(watched[1].path, Raw::Commit::Each);
        sqlite3_stmt *insert = raw.statement(Rows<AlarmInfoData>::insert);
        for (int i = 0; i < samples; ++i) {
            AlarmInfoData alarm = makeAlarm(1001 + i);
            for (int k = 0; k < 2; ++k) {
                int s = (k + i) % 2;
                std::this_thread::sleep_for(quiet);
                if (s == 0)
                    sample(watched[0], [&] { kovi_SQLite_AddAlarmInfoData(lib.db(), &alarm); });
                else
                    sample(watched[1], [&] {
                        bindRecord(insert, alarm);
                        raw.write(insert);
                    });
            }
        }
    }
    Table table({"side", "visible, median", "p99", "max", "the add call, median", "results"});
    const char *sides[2] = {"lib", "raw (autocommit)"};
    for (int s = 0; s < 2; ++s) {
        Watched &w = watched[s];
        double worst = 0;
        for (double v : w.latency) worst = std::max(worst, v);
        table.add({sides[s], formatTime(median(w.latency)), formatTime(percentile(w.latency, 0.99)),
                   formatTime(worst), formatTime(median(w.callTime)),
                   w.faults ? std::to_string(w.faults) + " wrong" : "as expected"});
        close(w.fd);
        sqlite3_close(w.reader);
        removeFile(w.path);
    }
    table.print();
    std::printf(
        "lib/raw, median: %s; p99: %s\n",
        formatRatio(median(watched[0].latency) / median(watched[1].latency)).c_str(),
        formatRatio(percentile(watched[0].latency, 0.99) / percentile(watched[1].latency, 0.99))
            .c_str());
    recordFigure("latency: add -> visible, lib median (ms)", 1e3 * median(watched[0].latency));
    recordFigure("latency: add -> visible, raw median (ms)", 1e3 * median(watched[1].latency));
    removeFile(files.alarms);
    std::printf("latency mode took %.0f s\n\n", secondsSince(started));
}

}  // namespace perf
