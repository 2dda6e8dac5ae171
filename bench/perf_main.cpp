// drelm_perf: the library beside raw SQLite doing the same work in the same run.
//
//   drelm_perf MODE... [--large] [--reps N] [--scales N,N,...]
//
// Modes: calls, scale, idle, memory, latency, threads, commits, shared, release, or all of
// them. --large adds 10^6 rows to the scale mode; --reps sets the repetitions of each mode (the
// samples of the latency and commits modes); --scales replaces the scale mode's row counts (its
// last is the count the memory mode copies); --dir names the directory in which the run's files
// are made (/tmp by default; the file system's commit cost shows in every write).
#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace {

using Mode = void (*)(const perf::Options &);

const std::pair<const char *, Mode> kModes[] = {
    {"calls", perf::runCalls},     {"scale", perf::runScale},     {"idle", perf::runIdle},
    {"memory", perf::runMemory},   {"latency", perf::runLatency}, {"threads", perf::runThreads},
    {"commits", perf::runCommits}, {"shared", perf::runShared},   {"release", perf::runRelease},
};

[[noreturn]] void usage() {
    std::fprintf(
        stderr,
        "usage: drelm_perf calls|scale|idle|memory|latency|threads|commits|shared|release|all... "
        "[--large] "
        "[--reps N] [--scales N,N,...] [--dir DIR]\n");
    std::exit(2);
}

std::vector<int64_t> parseScales(const char *text) {
    std::vector<int64_t> scales;
    for (const char *p = text; *p;) {
        char *end = nullptr;
        long long n = std::strtoll(p, &end, 10);
        if (end == p || n < 100) usage();
        scales.push_back(n);
        p = *end == ',' ? end + 1 : end;
        if (*end && *end != ',') usage();
    }
    return scales;
}

}  // namespace

int main(int argc, char **argv) {
    perf::Options options;
    std::vector<Mode> modes;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!std::strcmp(arg, "--large")) {
            options.large = true;
        } else if (!std::strcmp(arg, "--reps") && i + 1 < argc) {
            options.repetitions = std::atoi(argv[++i]);
            if (options.repetitions <= 0) usage();
        } else if (!std::strcmp(arg, "--dir") && i + 1 < argc) {
            perf::setScratchParent(argv[++i]);
        } else if (!std::strcmp(arg, "--scales") && i + 1 < argc) {
            options.scales = parseScales(argv[++i]);
        } else if (!std::strcmp(arg, "all")) {
            for (const auto &mode : kModes) modes.push_back(mode.second);
        } else {
            Mode found = nullptr;
            for (const auto &mode : kModes)
                if (!std::strcmp(arg, mode.first)) found = mode.second;
            if (!found) usage();
            modes.push_back(found);
        }
    }
    if (modes.empty()) usage();
    double load[3] = {};
    getloadavg(load, 3);
    std::printf(
        "DrelmSQLite %s (the programs' header) beside SQLite %s; %ld cores, load average %.1f; "
        "files in %s\n\n",
        DRELM_SQLITE_VERSION, sqlite3_libversion(), sysconf(_SC_NPROCESSORS_ONLN), load[0],
        perf::scratchDir().c_str());
    // The library file the calls reach: another release's when the run is made against it.
    Dl_info library{};
    if (dladdr(reinterpret_cast<void *>(&kovi_SQLite_Connect), &library) && library.dli_fname)
        std::printf("library: %s\n\n", library.dli_fname);
    perf::Clock::time_point started = perf::Clock::now();
    // Each mode in a child process of its own, so that what one leaves in memory is not
    // in the next one's children (whose peak memory the scale mode reports).
    for (Mode mode : modes) perf::inChild([&](perf::ChildResult &) { mode(options); });
    std::printf("the whole run took %.0f s\n", perf::secondsSince(started));
    return 0;
}
