// The calls mode's measurement of one workload, which the release mode shares: the
// library, raw SQLite committing every 10 ms and raw SQLite in one transaction, one
// batch each in turn in every repetition.
#pragma once

#include <cmath>
#include <cstdint>

#include "fixture.h"
#include "workloads.h"

namespace perf {

enum SideIndex { kLib, kRaw10, kRaw1, kSides };

// Medians over the repetitions: the time per call of each side and the ratios.
struct Measured {
    double time[kSides] = {NAN, NAN, NAN};
    double libOverRaw10 = NAN, libOverRaw1 = NAN, raw10OverRaw1 = NAN;
    int64_t faults = 0;
};

// `calls` per batch, after as many untimed ones on every side; 0: as many as make a
// batch long enough to time, found by doubling.
Measured measure(const Workload &w, const FamilyFiles &files, int repetitions, int64_t calls = 0);

}  // namespace perf
