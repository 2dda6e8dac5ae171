// The measured work, each as two sides: the library's calls and raw SQLite running the
// statement the library runs (today's text, read from nothing but the public header's
// contract), with rows read into the same records. The two sides of a workload work on
// copies of one file; when the library adds indexes to its tables, the files carry
// them and raw SQLite uses them too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace perf {

// The files a measurement uses: one per family of tables, each holding the library's
// tables and the rows of its family only.
enum class FileKind { Orgs, Alarms, Log, Children };

// The rows each file holds.
struct Sizes {
    int64_t orgs = 0;
    int64_t alarms = 0;
    int64_t logs = 0;
    int64_t children = 0;  // related channels, dubious and target faces (two per alarm)
};

enum class Group { Add, Keyed, Page, Scan };

using Call = std::function<void()>;

struct Workload {
    std::string name;
    Group group;
    FileKind file;
    bool modifies;  // the sides need copies of their own
    // The side's call; setup work done before the first timed call (paging up to a
    // page) happens here. `faults` counts results other than the file's rows dictate.
    std::function<Call(Library &, int64_t &faults)> library;
    std::function<Call(Raw &, int64_t &faults)> raw;
    // Calls the file supports (keys, pages or ranges that each call uses up); 0 when
    // the file is too small for the workload.
    int64_t maxCalls = INT64_MAX;
};

// Which workloads: the per-call set, or the set of the scale table.
enum class Set { Calls, Scale };

std::vector<Workload> workloads(const Sizes &sizes, Set set);

// The first page number that "page 1,000 paged in order" times.
constexpr int32_t kDeepPage = 1000;

}  // namespace perf
