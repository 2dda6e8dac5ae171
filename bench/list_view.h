// What the parts of drelm_list_view share: the alarms of its files, a row of its table
// (the library's figure, raw SQLite's and the figure aimed at), the timing of reads and
// of batches of adds, the part that writes (list_view_writes.cpp) and the log view
// (list_view_log.cpp).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

namespace perf {

constexpr int32_t kListed = 1;  // the listed handling state: every odd alarm
constexpr int kReps = 11;       // of each timed read
constexpr int kAddBatch = 10000;

// The median time of `work` over kReps runs.
template <class Work>
double timed(Work &&work) {
    std::vector<double> times;
    for (int r = 0; r < kReps; ++r) {
        const Clock::time_point start = Clock::now();
        work();
        times.push_back(secondsSince(start));
    }
    return median(times);
}

// A batch of kAddBatch adds through `add`, timed per add; `tail` commits the rest untimed.
template <class Add, class Tail>
double addBatch(Add &&add, Tail &&tail) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kAddBatch; ++i) add();
    const double perAdd = secondsSince(start) / kAddBatch;
    tail();
    return perAdd;
}

// Alarm i of the measured files: the harness's alarm on one of 500 devices of four
// channels (2,000 alarms a device at 10^6, all in one state), in handling state `state`.
AlarmInfoData listAlarm(int64_t i, int32_t state);

// The first column of the first row of `sql`, with `bound` bound when not negative.
int64_t scalar(Raw &raw, const char *sql, int64_t bound = -1);

// The file `fd` has had a complete commit since its change counter was `before`: the
// counter moved and the journal is gone.
bool committed(int fd, uint32_t before, const std::string &journal);

struct Row {
    std::string what;
    double lib = NAN, raw = NAN;
    double target = NAN;  // seconds, or a multiple of raw's figure when `ratioTarget`
    bool ratioTarget = false;
    double ratio = NAN;  // lib/raw when not lib's figure over raw's
};

// The writes on a file of `alarms` alarms: adds through `lib` (its handle on `libPath`)
// beside raw SQLite committing every 10 ms on `rawPath`, a copy of it; an add's return
// to its commit in a stream of adds; CreateTab making the alarm indexes on a file
// without them, beside raw SQLite's CREATE INDEX; and, into `indexCosts`, what the
// new indexes cost a raw add. `nextAlarm` numbers the library's adds. Adds rows to
// `rows`; counts indexes CreateTab failed to make into `faults`.
void measureWrites(DbContext *lib, const std::string &libPath, const std::string &rawPath,
                   int64_t alarms, int64_t &nextAlarm, std::vector<Row> &rows, Table &indexCosts,
                   int64_t &faults);

// The log view on a log of `entries` entries: the library's listings by user beside raw
// SQLite with the user index and without it, added to `rows`; then, into `addCosts`,
// adds through the library and raw SQLite with the user index and without it. Counts
// listings that differ from raw SQLite's into `faults`.
void measureLog(int64_t entries, std::vector<Row> &rows, Table &addCosts, int64_t &faults);

}  // namespace perf
