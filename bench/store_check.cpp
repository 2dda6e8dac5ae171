// The cost of the check a handle makes before every commit, the identity of its file
// (frame/platform.h: stat on Linux; open, query and close on Windows), beside raw
// SQLite committing one row into the same file in the same run. The two alternate, so
// that both meet the same machine and the same state of its caches.
//
//   drelm_store_check [directory] [commits]
//
// It uses only the platform layer and SQLite, so it also builds for Windows by hand
// (see scripts/run-bench check).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Figures {
    double p50, p99, mean;
};

Figures figures(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double s : samples) sum += s;
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100],
            sum / double(samples.size())};
}

void check(int rc, sqlite3 *db, const char *what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE) return;
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
}

}  // namespace

int main(int argc, char **argv) {
    const std::string directory = argc > 1 ? argv[1] : ".";
    const int commits = argc > 2 ? std::atoi(argv[2]) : 2000;
    const std::string path = drelm::joinPath(directory, "store_check.db");
    std::remove(path.c_str());

    sqlite3 *db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db, "open");
    check(sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)", nullptr, nullptr,
                       nullptr),
          db, "create");
    sqlite3_stmt *begin = nullptr, *insert = nullptr, *commit = nullptr;
    check(sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr), db, "prepare");
    check(sqlite3_prepare_v2(db, "INSERT INTO t(v) VALUES('a row of the kind a client adds')", -1,
                             &insert, nullptr),
          db, "prepare");
    check(sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr), db, "prepare");
    const std::string opened = sqlite3_db_filename(db, "main");

    std::vector<double> commitUs, checkUs;
    drelm::FileIdentity first, now;
    if (drelm::fileIdentity(opened.c_str(), &first) != drelm::FileLookup::Found) {
        std::fprintf(stderr, "no identity for %s\n", opened.c_str());
        return 1;
    }
    for (int i = 0; i < commits; ++i) {
        Clock::time_point t0 = Clock::now();
        for (sqlite3_stmt *s : {begin, insert, commit}) {
            check(sqlite3_step(s), db, "step");
            sqlite3_reset(s);
        }
        Clock::time_point t1 = Clock::now();
        const bool same =
            drelm::fileIdentity(opened.c_str(), &now) == drelm::FileLookup::Found && now == first;
        Clock::time_point t2 = Clock::now();
        if (!same) {
            std::fprintf(stderr, "the identity changed\n");
            return 1;
        }
        commitUs.push_back(microseconds(t1 - t0));
        checkUs.push_back(microseconds(t2 - t1));
    }
    for (sqlite3_stmt *s : {begin, insert, commit}) sqlite3_finalize(s);
    sqlite3_close(db);
    std::remove(path.c_str());

    const Figures c = figures(commitUs), k = figures(checkUs);
    std::printf("%d commits of one row, SQLite %s, file in %s\n", commits, sqlite3_libversion(),
                directory.c_str());
    std::printf("%-34s %10s %10s %10s\n", "", "p50 us", "p99 us", "mean us");
    std::printf("%-34s %10.2f %10.2f %10.2f\n", "raw SQLite: begin, insert, commit", c.p50, c.p99,
                c.mean);
    std::printf("%-34s %10.2f %10.2f %10.2f\n", "library: identity check", k.p50, k.p99, k.mean);
    std::printf("check / commit (mean): %.3f %%\n", 100.0 * k.mean / c.mean);
    return 0;
}
