// One run of the workload: a new database file, every family's adds, updates,
// deletes, both kinds of select, the paged and windowed alarm listings, right tables,
// CreateTab, commits by the worker and by EndTransaction, and DisConnect; then, with
// every fault lifted, the file as a plain SQLite connection sees it.
#pragma once

#include <string>
#include <vector>

#include "injection.h"
#include "model.h"

namespace faults {

struct RunOptions {
    Plan plan;
    // With a persistent fault: lift it before DisConnect (the fault has cleared by the
    // time the handle is closed) or only after (the handle is closed while it lasts).
    bool liftBeforeDisconnect = true;
};

struct RunResult {
    std::vector<Finding> findings;
    int64_t counted = 0;  // calls of the planned kind made during the run
    int64_t fired = 0;
    std::string fault;     // the first failure injected, described
    int refusedCalls = 0;  // library calls that returned -1 or found no rows after a fault
};

RunResult runWorkload(const std::string &path, const RunOptions &options);

}  // namespace faults
