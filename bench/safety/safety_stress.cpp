// Figures of data safety under stress, each printed beside raw SQLite doing the same
// work where there is such a thing:
//
//   gaps     the longest and the 99th-percentile gap between commits, seen by a second
//            process reading the file's change counter (bytes 24..27, which need no
//            lock), with 1 and 4 writer threads adding flat out, with and without busy
//            loops on the machine;
//   idle     wake-ups and CPU time per second of connected idle handles, and how long
//            disconnecting one takes (drelm_perf's idle mode, for S seconds);
//   latency  add-to-visible latency from another connection for a single add after a
//            quiet spell (drelm_perf's latency mode, K samples after Q ms each);
//   fair     writers on one file flat out (4 and 8 processes, 8 handles in one process):
//            calls per writer, the slowest writer against the mean, the worst single
//            call and the failures;
//   drain    a backlog of adds acknowledged while the file could not grow (the process's
//            file-size limit), committed part after part once it can: the time per 1,000
//            writes, beside raw SQLite committing the same rows in parts of the same size.
//
// Usage: drelm_safety_stress gaps|idle|latency|fair|drain|all [--seconds S] [--load N]
//        [--samples K] [--quiet-ms Q]
// S is the length of each run (default 3), N the number of busy loops of the loaded
// runs (default 20), K the latency samples (default 50), Q the quiet spell before each
// (default 100 ms). Writer processes and busy loops are forked children. The clocks,
// statistics, scratch files and the files' tables (made by the library's CreateTab, for
// the raw side too) are the harness's (bench/harness.h).
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DrelmSQLite.h"
#include "harness.h"

namespace {

// The library commits writes applied again in parts of this many.
constexpr int kReplayPart = 256;

using perf::changeCounter;
using perf::nowNs;
using perf::sleepNs;
using perf::sleepUntilNs;

double ms(int64_t ns) {
    return double(ns) / 1e6;
}

// The q-quantile of a set of durations, in milliseconds.
double quantileMs(const std::vector<int64_t> &values, double q) {
    if (values.empty()) return 0;
    std::vector<double> inMs;
    for (int64_t ns : values) inMs.push_back(ms(ns));
    return perf::percentile(std::move(inMs), q);
}

struct Options {
    double seconds = 3;
    int load = 20;
    int samples = 50;
    int quietMs = 100;
};

OrgData organisation(int32_t key) {
    OrgData org;
    std::memset(&org, 0, sizeof org);
    org.orgId = key;
    org.parentId = key / 2;
    std::snprintf(org.orgName, sizeof org.orgName, "org %d", key);
    std::snprintf(org.orgDes, sizeof org.orgDes, "organisation number %d of the stress run", key);
    return org;
}

// Raw SQLite as a careful hand-written client, on a file whose tables the library made:
// one connection, a transaction kept open, every add under one lock, and the adding
// thread commits when 10 ms have passed. Unlike perf::Raw, a refused add is counted,
// not fatal: writers here contend for the file on purpose.
class RawWriter {
  public:
    explicit RawWriter(const std::string &path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) std::abort();
        sqlite3_busy_timeout(db_, DRELM_SQLITE_BUSY_TIMEOUT_MS);
        // Commits that survive a power cut, as the library's do.
        sqlite3_exec(db_, "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_,
                           "INSERT INTO org_tab(orgId, parentId, orgName, orgDes, treeitem) "
                           "VALUES(?, ?, ?, ?, ?)",
                           -1, &insert_, nullptr);
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        lastCommit_ = nowNs();
    }
    ~RawWriter() {
        sqlite3_finalize(insert_);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    int add(int32_t key) {
        OrgData org = organisation(key);
        std::lock_guard<std::mutex> guard(lock_);
        sqlite3_bind_int(insert_, 1, org.orgId);
        sqlite3_bind_int(insert_, 2, org.parentId);
        sqlite3_bind_text(insert_, 3, org.orgName, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 4, org.orgDes, -1, SQLITE_STATIC);
        sqlite3_bind_int(insert_, 5, org.treeitem);
        int rc = sqlite3_step(insert_);
        sqlite3_reset(insert_);
        int64_t now = nowNs();
        if (now - lastCommit_ >= 10000000) {
            if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
                sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
            lastCommit_ = now;
        }
        return rc == SQLITE_DONE ? 0 : -1;
    }

  private:
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr;
    std::mutex lock_;
    int64_t lastCommit_ = 0;
};

// Busy loops in child processes, for as long as the object lives.
class BusyLoops {
  public:
    explicit BusyLoops(int count) {
        std::fflush(nullptr);
        for (int i = 0; i < count; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                volatile uint64_t n = 0;
                for (;;) n = n + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }

  private:
    std::vector<pid_t> pids_;
};

// What one writer did.
struct Tally {
    long calls = 0;
    long failures = 0;
    int64_t worstNs = 0;
};

// Adds organisations flat out until endNs; keys start at firstKey.
Tally writeFlat(const std::function<int(int32_t)> &add, int32_t firstKey, int64_t endNs) {
    Tally tally;
    for (int32_t key = firstKey;; ++key) {
        int64_t start = nowNs();
        if (start >= endNs) break;
        int rc = add(key);
        int64_t took = nowNs() - start;
        tally.worstNs = std::max(tally.worstNs, took);
        if (rc == 0)
            ++tally.calls;
        else
            ++tally.failures;
    }
    return tally;
}

// Runs `body` in a child process and gives its pid; the child writes its tallies to
// the pipe `out` and ends.
pid_t child(int out, const std::function<std::vector<Tally>()> &body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    std::vector<Tally> tallies = body();
    size_t bytes = tallies.size() * sizeof(Tally);
    if (write(out, tallies.data(), bytes) != ssize_t(bytes)) _exit(1);
    _exit(0);
}

// Reads what the children wrote and waits for them.
std::vector<Tally> collect(int in, const std::vector<pid_t> &pids) {
    std::vector<Tally> tallies;
    Tally t;
    while (read(in, &t, sizeof t) == ssize_t(sizeof t)) tallies.push_back(t);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    return tallies;
}

// The times at which the change counter moved, polled every 100 us from startNs until
// endNs.
std::vector<int64_t> watchCommits(const std::string &path, int64_t startNs, int64_t endNs) {
    int fd = open(path.c_str(), O_RDONLY);
    std::vector<int64_t> changes;
    sleepUntilNs(startNs);
    uint32_t last = changeCounter(fd);
    for (int64_t now = nowNs(); now < endNs; now = nowNs()) {
        uint32_t counter = changeCounter(fd);
        if (counter != last) {
            changes.push_back(now);
            last = counter;
        }
        sleepNs(100000);
    }
    close(fd);
    return changes;
}

// Gaps between commits across a window, its ends included.
std::vector<int64_t> gaps(const std::vector<int64_t> &changes, int64_t startNs, int64_t endNs) {
    std::vector<int64_t> result;
    int64_t previous = startNs;
    for (int64_t change : changes) {
        result.push_back(change - previous);
        previous = change;
    }
    result.push_back(endNs - previous);
    return result;
}

// One gap measurement: `threads` writer threads in a child process, flat out for the
// run's length, watched from this process.
void gapRun(const char *side, int threads, int load, const Options &options) {
    perf::TablesFile file(std::string("gaps-") + side + ".db");
    const bool raw = std::strcmp(side, "raw") == 0;
    BusyLoops busy(load);
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    // Writers connect first and start together a little later; the watch covers the run.
    const int64_t startNs = nowNs() + 300000000;
    const int64_t endNs = startNs + int64_t(options.seconds * 1e9);
    pid_t pid = child(fds[1], [&] {
        DbContext *db = nullptr;
        RawWriter *rawWriter = nullptr;
        if (raw)
            rawWriter = new RawWriter(file.path);
        else if (kovi_SQLite_Connect(file.path.c_str(), &db) != 0)
            _exit(1);
        std::function<int(int32_t)> add = [&](int32_t key) {
            if (raw) return rawWriter->add(key);
            OrgData org = organisation(key);
            return int(kovi_SQLite_AddOrgData(db, &org));
        };
        sleepUntilNs(startNs);
        std::vector<Tally> tallies(static_cast<size_t>(threads));
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back(
                [&, t] { tallies[size_t(t)] = writeFlat(add, t * 10000000 + 1, endNs); });
        for (std::thread &w : workers) w.join();
        if (raw)
            delete rawWriter;
        else
            kovi_SQLite_DisConnect(db);
        return tallies;
    });
    close(fds[1]);
    std::vector<int64_t> changes = watchCommits(file.path, startNs, endNs);
    std::vector<Tally> tallies = collect(fds[0], {pid});
    close(fds[0]);
    long adds = 0;
    for (const Tally &t : tallies) adds += t.calls;
    std::vector<int64_t> g = gaps(changes, startNs, endNs);
    std::printf("%-8s %7d %10d %8zu %9.1f %9.1f %9.1f %12.0f\n", side, threads, load,
                changes.size(), quantileMs(g, 1.0), quantileMs(g, 0.99), quantileMs(g, 0.5),
                double(adds) / options.seconds);
    std::fflush(stdout);
}

void gapsMode(const Options &options) {
    std::printf("== gaps between commits, seen by another process (%.0f s per run)\n",
                options.seconds);
    std::printf("%-8s %7s %10s %8s %9s %9s %9s %12s\n", "side", "threads", "busyloops", "commits",
                "max ms", "p99 ms", "median ms", "adds/s");
    for (int load : {0, options.load})
        for (int threads : {1, 4})
            for (const char *side : {"library", "raw"}) gapRun(side, threads, load, options);
}

// The idle and latency figures are drelm_perf's modes, measured once for both programs.
void idleMode(const Options &options) {
    perf::Options forwarded;
    forwarded.idleSeconds = options.seconds;
    perf::runIdle(forwarded);
}

void latencyMode(const Options &options) {
    perf::Options forwarded;
    forwarded.repetitions = options.samples;
    forwarded.quietMs = options.quietMs;
    perf::runLatency(forwarded);
}

void fairRow(const char *name, std::vector<Tally> tallies) {
    long total = 0, least = tallies.empty() ? 0 : tallies[0].calls, failures = 0;
    int64_t worst = 0;
    std::string calls;
    for (const Tally &t : tallies) {
        total += t.calls;
        least = std::min(least, t.calls);
        failures += t.failures;
        worst = std::max(worst, t.worstNs);
        calls += (calls.empty() ? "" : " ") + std::to_string(t.calls);
    }
    double mean = tallies.empty() ? 0 : double(total) / double(tallies.size());
    std::printf("%-31s %8.3f %12.1f %9ld  %s\n", name, mean > 0 ? double(least) / mean : 0.0,
                ms(worst), failures, calls.c_str());
    std::fflush(stdout);
}

// Each writer a process with its own connection.
std::vector<Tally> fairProcesses(const std::string &path, int processes, bool raw,
                                 const Options &options) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    const int64_t startNs = nowNs() + 300000000;
    const int64_t endNs = startNs + int64_t(options.seconds * 1e9);
    std::vector<pid_t> pids;
    for (int p = 0; p < processes; ++p) {
        pids.push_back(child(fds[1], [&, p] {
            std::vector<Tally> result(1);
            if (raw) {
                RawWriter writer(path);
                sleepUntilNs(startNs);
                result[0] = writeFlat([&](int32_t key) { return writer.add(key); },
                                      p * 10000000 + 1, endNs);
                return result;
            }
            DbContext *db = nullptr;
            if (kovi_SQLite_Connect(path.c_str(), &db) != 0) _exit(1);
            sleepUntilNs(startNs);
            result[0] = writeFlat(
                [&](int32_t key) {
                    OrgData org = organisation(key);
                    return int(kovi_SQLite_AddOrgData(db, &org));
                },
                p * 10000000 + 1, endNs);
            kovi_SQLite_DisConnect(db);
            return result;
        }));
    }
    close(fds[1]);
    std::vector<Tally> tallies = collect(fds[0], pids);
    close(fds[0]);
    return tallies;
}

// Each writer a thread with its own handle, all in this process.
std::vector<Tally> fairHandles(const std::string &path, int handles, bool raw,
                               const Options &options) {
    const int64_t startNs = nowNs() + 300000000;
    const int64_t endNs = startNs + int64_t(options.seconds * 1e9);
    std::vector<Tally> tallies(static_cast<size_t>(handles));
    std::vector<std::thread> threads;
    for (int h = 0; h < handles; ++h) {
        threads.emplace_back([&, h] {
            if (raw) {
                RawWriter writer(path);
                sleepUntilNs(startNs);
                tallies[size_t(h)] = writeFlat([&](int32_t key) { return writer.add(key); },
                                               h * 10000000 + 1, endNs);
                return;
            }
            DbContext *db = nullptr;
            if (kovi_SQLite_Connect(path.c_str(), &db) != 0) return;
            sleepUntilNs(startNs);
            tallies[size_t(h)] = writeFlat(
                [&](int32_t key) {
                    OrgData org = organisation(key);
                    return int(kovi_SQLite_AddOrgData(db, &org));
                },
                h * 10000000 + 1, endNs);
            kovi_SQLite_DisConnect(db);
        });
    }
    for (std::thread &t : threads) t.join();
    return tallies;
}

void fairMode(const Options &options) {
    std::printf("== writers flat out on one file for %.0f s\n", options.seconds);
    std::printf("%-31s %8s %12s %9s  %s\n", "writers", "min/mean", "worst ms", "failures",
                "calls per writer");
    struct Setup {
        const char *name;
        int writers;
        bool processes;
    };
    for (const Setup &setup : {Setup{"4 processes", 4, true}, Setup{"8 processes", 8, true},
                               Setup{"8 handles, 1 process", 8, false}}) {
        for (bool raw : {false, true}) {
            perf::TablesFile file("fair.db");
            std::vector<Tally> tallies = setup.processes
                                             ? fairProcesses(file.path, setup.writers, raw, options)
                                             : fairHandles(file.path, setup.writers, raw, options);
            std::string name = std::string(raw ? "raw: " : "library: ") + setup.name;
            fairRow(name.c_str(), tallies);
        }
    }
}

// Keeps files from growing past their size now, until lifted.
class FullDisk {
  public:
    explicit FullDisk(const std::string &path) {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct stat st {};
        stat(path.c_str(), &st);
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(st.st_size);
        setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~FullDisk() { lift(); }
    void lift() { setrlimit(RLIMIT_FSIZE, &saved_); }

  private:
    rlimit saved_{};
};

void drainMode(const Options &options) {
    std::printf("== a backlog of acknowledged adds committed once the disk has room again\n");
    std::printf("(adds made while the backlog waits are refused: 'writes' counts the accepted)\n");
    std::printf("%8s %14s %14s %12s %14s\n", "writes", "library ms", "lib ms/1000", "raw ms",
                "raw ms/1000");
    for (int writes : {1000, 10000, 50000}) {
        if (options.seconds < 3 && writes > 10000) break;
        perf::TablesFile libFile("drain-library.db");
        DbContext *db = nullptr;
        if (kovi_SQLite_Connect(libFile.path.c_str(), &db) != 0) std::abort();
        int accepted = 0;
        {
            FullDisk full(libFile.path);
            for (int i = 1; i <= writes; ++i) {
                OrgData org = organisation(i);
                if (kovi_SQLite_AddOrgData(db, &org) == 0) ++accepted;
            }
            kovi_SQLite_EndTransaction(db);  // fails: the rolled-back writes wait
        }
        int64_t start = nowNs();
        int ended = kovi_SQLite_EndTransaction(db);
        int64_t libNs = nowNs() - start;
        kovi_SQLite_DisConnect(db);

        perf::TablesFile rawFile("drain-raw.db");
        sqlite3 *raw = nullptr;
        sqlite3_open(rawFile.path.c_str(), &raw);
        sqlite3_exec(raw, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(raw,
                           "INSERT INTO org_tab(orgId, parentId, orgName, orgDes, treeitem) "
                           "VALUES(?, ?, ?, ?, 0)",
                           -1, &insert, nullptr);
        start = nowNs();
        for (int i = 1; i <= accepted; ++i) {
            if ((i - 1) % kReplayPart == 0) sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
            OrgData org = organisation(i);
            sqlite3_bind_int(insert, 1, org.orgId);
            sqlite3_bind_int(insert, 2, org.parentId);
            sqlite3_bind_text(insert, 3, org.orgName, -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, org.orgDes, -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            if (i % kReplayPart == 0 || i == accepted)
                sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        }
        int64_t rawNs = nowNs() - start;
        sqlite3_finalize(insert);
        sqlite3_close(raw);
        std::printf("%8d %14.1f %14.2f %12.1f %14.2f%s\n", accepted, ms(libNs),
                    ms(libNs) * 1000 / std::max(accepted, 1), ms(rawNs),
                    ms(rawNs) * 1000 / std::max(accepted, 1),
                    ended == 0 ? "" : "  (library commit failed)");
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s gaps|idle|latency|fair|drain|all [--seconds S] [--load N] "
                     "[--samples K] [--quiet-ms Q]\n",
                     argv[0]);
        return 2;
    }
    Options options;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--seconds")
            options.seconds = std::atof(argv[i + 1]);
        else if (name == "--load")
            options.load = std::atoi(argv[i + 1]);
        else if (name == "--samples")
            options.samples = std::atoi(argv[i + 1]);
        else if (name == "--quiet-ms")
            options.quietMs = std::atoi(argv[i + 1]);
        else
            return 2;
    }
    if (options.seconds <= 0 || options.load < 0 || options.samples < 1) return 2;
    std::string mode = argv[1];
    bool all = mode == "all";
    bool known = false;
    if (all || mode == "gaps") known = true, gapsMode(options);
    if (all || mode == "idle") known = true, idleMode(options);
    if (all || mode == "latency") known = true, latencyMode(options);
    if (all || mode == "fair") known = true, fairMode(options);
    if (all || mode == "drain") known = true, drainMode(options);
    if (!known) {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    return 0;
}
