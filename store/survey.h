// What a store holds, held against the library's own schema (frame/schema.h): the
// thirteen tables and their columns, the lookup indexes, the right tables the library
// made under the caller's names (known by their columns), what another program added
// (tables, columns, indexes, triggers, views), the rows per table, the pages, and on
// request SQLite's integrity check. `check` and `stats` both report a Survey.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/open_store.h"
#include "store/progress.h"

namespace drelm::store {

struct TableState {
    std::string name;
    bool present = false;
    // Set when the table's columns are not the library's (a column missing, renamed,
    // of another type or in another place): what differs.
    std::string difference;
    std::vector<std::string> addedColumns;  // after the library's, by another program
    int64_t rows = -1;                      // -1: not counted (missing, or unreadable)
    std::string error;                      // why the rows could not be counted
};

struct IndexState {
    std::string name;
    std::string table;
    bool present = false;
    std::string difference;  // the index has the library's name but other columns
};

// A schema object that is not the library's.
struct Addition {
    std::string type;  // table, index, trigger or view
    std::string name;
    std::string table;  // the table it belongs to
};

struct Survey {
    std::string path;
    Outcome outcome = Outcome::Done;
    std::string message;      // the one-line verdict's reason when not Done
    bool schemaRead = false;  // the file opened and its schema was read: the rest is filled
    bool checkedIntegrity = false;
    std::vector<std::string> integrity;   // "ok", or SQLite's findings
    std::vector<TableState> tables;       // the library's, in its order
    std::vector<IndexState> indexes;      // the library's
    std::vector<TableState> rightTables;  // the caller-named right tables, in the file's order
    std::vector<Addition> additions;
    int64_t pageSize = 0, pageCount = 0, freePages = 0, fileBytes = -1;
};

// Surveys the store at `path`; with `integrity`, runs SQLite's integrity check too.
Survey surveyStore(const std::string &path, bool integrity, Progress &progress);

}  // namespace drelm::store
