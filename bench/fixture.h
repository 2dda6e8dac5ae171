// Database files for the measurements. A file gets its tables from the library's own
// CreateTab (so it holds whatever the library creates with them, indexes included),
// then its rows from raw inserts in one transaction, the fastest way to fill 10^6
// rows; checkBuilder() first proves that those rows are exactly the ones the
// library's adds write.
#pragma once

#include <cstdint>
#include <string>

#include "workloads.h"

namespace perf {

// Rows 1..n of each kind; `children` rows each of related channels, dubious faces
// and target faces (two per alarm, for alarms 1..children/2).
struct Contents {
    int64_t orgs = 0;
    int64_t alarms = 0;
    int64_t logs = 0;
    int64_t children = 0;
};

void buildFile(const std::string &path, const Contents &contents);

// Builds a small file both through the library's adds and with buildFile and fails the
// program when any table differs in a row, a column, a type or a value.
void checkBuilder();

// What a mode that reports peak memory does first: checkBuilder(), then prints the peak of a
// child process that does nothing, the floor under every child's peak.
void checkBuilderAndPrintFloor();

// One file per family of tables, named prefix-<family>.db, each with the library's
// tables and its family's rows (the organisations, the alarms, the log, or the
// related channels and faces). Built in a child process, so that this process keeps
// none of the memory the build used. Families with no rows get no file.
struct FamilyFiles {
    std::string orgs, alarms, log, children;
    const std::string &of(FileKind kind) const;
};
FamilyFiles buildFamilies(const Sizes &sizes, const std::string &prefix);

// The rows of `table` in a file (0 when it cannot be read).
int64_t rowCount(const std::string &path, const char *table);

}  // namespace perf
