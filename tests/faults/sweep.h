// A sweep: the workload once without a fault, to count the calls it makes, then once
// for every N from 1 to that count with the Nth call failing. Each run is a child
// process, so that a crash, a hang or a leak is charged to the N that caused it and
// the sweep goes on; the child reports its findings through a pipe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "workload.h"

namespace faults {

struct Sweep {
    const char *name;
    RunOptions options;  // options.plan.n is set per run
    int64_t only = 0;    // other than 0: run this N alone, to follow it
};

struct Tally {
    int64_t runs = 0;
    int64_t fired = 0;    // runs in which the fault was injected
    int64_t unseen = 0;   // ... and every call still succeeded
    int64_t refused = 0;  // ... and some calls gave -1 or no rows, as documented
    int64_t lost = 0;     // acknowledged writes missing
    int64_t twice = 0;    // writes applied twice
    int64_t wrong = 0;    // anything else the checks reject
    int64_t crashed = 0;  // the child died or ended abnormally
    int64_t leaked = 0;
    int64_t hung = 0;
    int64_t cleanCount = 0;   // calls the longest run without a fault made
    int64_t fewestCalls = 0;  // ... and the shortest
    int64_t lastN = 0;
    std::map<std::string, int64_t> byCall;  // runs by the kind of call that failed first
    std::vector<std::string> failures;      // described, the first few
    std::vector<std::string> losses;
    std::vector<std::string> doubles;
    std::string summary(const char *name) const;
};

// Runs the sweep's share of N (those with N % shards == shard) in `directory`.
Tally runSweep(const Sweep &sweep, const std::string &directory, int shard, int shards);

}  // namespace faults
