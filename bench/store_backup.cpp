// What `drelm-store backup` costs a client writing beside it: a writer adds one alarm
// every millisecond to a store of 10^6 alarms, first quietly, then while the tool
// copies the store, and the run gives each add's time and the delay from its return
// to the commit that made it durable (seen as the file's change counter moving, read
// from the header without a lock). The library's writer is set beside raw SQLite
// doing the same adds in the same run, committing every 10 ms as the library does and
// waiting out other connections' locks with the library's busy timeout. Last, the
// time `drelm-store recover` takes over the same store, beside SQLite's recovery
// extension alone reading it into a scratch database (the first half of the tool's work).
//
//   drelm_store_backup [directory] [alarms]
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3recover.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "harness.h"

extern char **environ;

namespace {

using namespace perf;

constexpr int64_t kPaceNs = 1000000;      // one add per millisecond
constexpr int64_t kQuietNs = 2000000000;  // the quiet spell before the copy
constexpr int64_t kAfterNs = 500000000;   // and the spell after it
constexpr int64_t kPollNs = 100000;       // the change counter is read this often
constexpr int64_t kSettleNs = 100000000;  // the quiet adds end this long before the copy

struct Add {
    int64_t start, end;  // the call, on the monotonic clock
};

struct Run {
    std::vector<Add> adds;
    std::vector<int64_t> commits;  // when the change counter was seen moving
    int64_t backupStart = 0, backupEnd = 0;
    int backupExit = -1;
    int64_t failures = 0;
};

// Runs the tool's `command` from `path` into `dest` and waits for it; its exit code.
int runTool(const char *command, const std::string &path, const std::string &dest) {
    std::vector<std::string> args = {DRELM_STORE_TOOL, "--quiet", command, path, dest};
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Its report is not wanted here; its messages are.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) fail("cannot start " + args[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The writer's adds, paced, while the copy is made between the quiet spell and the
// spell after it. `add` returns false when the call failed.
Run measure(const std::string &path, const std::string &dest,
            const std::function<bool(int64_t)> &add) {
    Run run;
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) fail("cannot open " + path);
        uint32_t last = changeCounter(fd);
        while (!stop) {
            const uint32_t now = changeCounter(fd);
            if (now != last) run.commits.push_back(nowNs());
            last = now;
            sleepNs(kPollNs);
        }
        close(fd);
    });
    std::thread writer([&] {
        int64_t next = nowNs();
        for (int64_t i = 0; !stop; ++i) {
            const int64_t start = nowNs();
            if (!add(i)) ++run.failures;
            run.adds.push_back({start, nowNs()});
            next += kPaceNs;
            sleepUntilNs(next);
        }
    });
    sleepNs(kQuietNs);
    removeFile(dest);
    run.backupStart = nowNs();
    run.backupExit = runTool("backup", path, dest);
    run.backupEnd = nowNs();
    sleepNs(kAfterNs);
    stop = true;
    writer.join();
    watcher.join();
    return run;
}

struct Figures {
    int64_t adds = 0;
    double p50 = 0, p99 = 0, longest = 0;  // ms
    double commitP99 = 0, commitLongest = 0;
};

// The adds that began in [from, to): their times and their commits' delays.
Figures figures(const Run &run, int64_t from, int64_t to) {
    std::vector<double> times, delays;
    size_t commit = 0;
    for (const Add &add : run.adds) {
        while (commit < run.commits.size() && run.commits[commit] < add.end) ++commit;
        if (add.start < from || add.start >= to) continue;
        times.push_back(double(add.end - add.start) / 1e6);
        if (commit < run.commits.size())
            delays.push_back(double(run.commits[commit] - add.end) / 1e6);
    }
    Figures f;
    f.adds = int64_t(times.size());
    if (times.empty()) return f;
    f.p50 = percentile(times, 0.5);
    f.p99 = percentile(times, 0.99);
    f.longest = percentile(times, 1.0);
    if (!delays.empty()) {
        f.commitP99 = percentile(delays, 0.99);
        f.commitLongest = percentile(delays, 1.0);
    }
    return f;
}

std::string ms(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", value);
    return text;
}

void addRows(Table &table, const std::string &side, const Run &run) {
    // The adds just before the copy began may wait for it: the quiet spell ends earlier.
    const Figures quiet = figures(run, 0, run.backupStart - kSettleNs);
    const Figures copying = figures(run, run.backupStart, run.backupEnd);
    for (auto [phase, f] : {std::pair<const char *, Figures>{"quiet", quiet},
                            std::pair<const char *, Figures>{"during backup", copying}})
        table.add({side + ", " + phase, formatCount(f.adds), ms(f.p50), ms(f.p99), ms(f.longest),
                   ms(f.commitP99), ms(f.commitLongest)});
}

AlarmInfoData alarmNumber(int64_t i) {
    AlarmInfoData a;
    std::memset(&a, 0, sizeof a);
    std::snprintf(a.gId, sizeof a.gId, "backup-%lld", (long long)i);
    std::snprintf(a.devId, sizeof a.devId, "dev-%lld", (long long)(i % 100));
    std::snprintf(a.remark, sizeof a.remark, "added while the store is copied");
    a.alarmType = 3;
    return a;
}

}  // namespace

int main(int argc, char **argv) {
    setScratchParent(argc > 1 ? argv[1] : "/tmp");
    const int64_t alarms = argc > 2 ? std::atoll(argv[2]) : 1000000;
    const std::string source = scratchPath("store.db"), dest = scratchPath("copy.db");
    std::printf("building a store of %s alarms...\n", formatCount(alarms).c_str());
    std::fflush(stdout);
    buildFile(source, Contents{0, alarms, 0, 0});
    const std::string rawSource = scratchPath("store-raw.db");
    copyFile(source, rawSource);
    const int64_t bytes = [&] {
        FILE *f = std::fopen(source.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fclose(f);
        return int64_t(size);
    }();

    Run library;
    {
        Library handle(source);
        library = measure(source, dest, [&](int64_t i) {
            const AlarmInfoData a = alarmNumber(i);
            return kovi_SQLite_AddAlarmInfoData(handle.db(), &a) == 0;
        });
    }
    Run raw;
    {
        // The same adds as one statement of the columns the library writes, in a
        // transaction committed every 10 ms; a commit that finds the file held waits for
        // it (the busy timeout) and is tried again at the next add.
        sqlite3 *db = nullptr;
        if (sqlite3_open(rawSource.c_str(), &db) != SQLITE_OK) fail("raw SQLite cannot open");
        sqlite3_busy_timeout(db, DRELM_SQLITE_BUSY_TIMEOUT_MS);
        sqlite3_exec(db, "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO alarminfo_tab(gId, devId, remark, alarmType, dealType) "
                           "VALUES(?, ?, ?, ?, 0)",
                           -1, &insert, nullptr);
        int64_t lastCommit = nowNs();
        bool open = false;
        raw = measure(rawSource, dest, [&](int64_t i) {
            const AlarmInfoData a = alarmNumber(i);
            if (!open) open = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_bind_text(insert, 1, a.gId, -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, a.devId, -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, a.remark, -1, SQLITE_STATIC);
            sqlite3_bind_int(insert, 4, a.alarmType);
            const bool inserted = sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
            if (open && nowNs() - lastCommit >= 10000000 &&
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
                open = false;
                lastCommit = nowNs();
            }
            return inserted;
        });
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }

    std::printf(
        "\n== drelm-store backup of a store of %s alarms (%.0f MB) beside a writer adding "
        "an alarm every ms\n",
        formatCount(alarms).c_str(), double(bytes) / 1e6);
    std::printf("backup: %.2f s beside the library (exit %d), %.2f s beside raw SQLite (exit %d)\n",
                double(library.backupEnd - library.backupStart) / 1e9, library.backupExit,
                double(raw.backupEnd - raw.backupStart) / 1e9, raw.backupExit);
    Table table({"writer", "adds", "add p50", "add p99", "longest add", "commit delay p99",
                 "longest commit delay"});
    addRows(table, "library", library);
    addRows(table, "raw SQLite", raw);
    table.print();
    std::printf("failed calls: library %lld, raw SQLite %lld; target: no library add over 25 ms\n",
                (long long)library.failures, (long long)raw.failures);

    // Recovery of the same store (the library's writer's file, now with its adds).
    const std::string recovered = scratchPath("recovered.db"), extracted = scratchPath("raw.db");
    int64_t start = nowNs();
    const int recoverExit = runTool("recover", source, recovered);
    const double toolSeconds = double(nowNs() - start) / 1e9;
    start = nowNs();
    sqlite3 *input = nullptr;
    sqlite3_open_v2(source.c_str(), &input, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_recover *recover = sqlite3_recover_init(input, "main", extracted.c_str());
    sqlite3_recover_run(recover);
    const int rawRc = sqlite3_recover_finish(recover);
    sqlite3_close(input);
    const double rawSeconds = double(nowNs() - start) / 1e9;
    std::printf(
        "\n== recovery of the same store: drelm-store recover %.2f s (exit %d, %s alarms "
        "back); SQLite's recovery extension alone %.2f s (rc %d, %s alarms)\n",
        toolSeconds, recoverExit, formatCount(rowCount(recovered, "alarminfo_tab")).c_str(),
        rawSeconds, rawRc, formatCount(rowCount(extracted, "alarminfo_tab")).c_str());
    removeFile(recovered);
    removeFile(extracted);
    return library.backupExit == 0 && raw.backupExit == 0 && recoverExit == 0 ? 0 : 1;
}
