// Recovering a damaged store into a new one. SQLite's recovery extension reads every
// row it can find in the damaged file's pages into a scratch database beside the new
// file (`<new>-scratch`, removed after); the rows of the thirteen tables and of right
// tables are then copied from it into a new store made by the library's own schema
// (frame/schema.h), row keys kept, and the lookup indexes are built after the rows, all
// in one transaction. Rows the extension could not place in a table (its
// lost_and_found) stay in the damaged file, as do tables that other programs added;
// only where the schema itself was lost are the rows of the thirteen tables among them
// given back to their tables, each b-tree by its rows' shape (placeUnplaced in the
// source; a b-tree of another program's table of exactly a library table's shape would
// be taken for it). A file in which SQLite finds no database at all gives an empty new
// store. Shared by the connect (frame/recovery_at_connect.h) and the store tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drelm {

struct RecoveredTable {
    std::string name;
    int64_t rows = 0;
};

struct Recovery {
    // The thirteen tables in the schema's order, then the right tables found.
    std::vector<RecoveredTable> tables;
    // Rows SQLite could not place in a table that the library gave to one of its own
    // tables, whose schema entry was lost (counted in `tables` too).
    int64_t placed = 0;
    int64_t lostAndFound = 0;          // rows SQLite could not place in a table
    std::vector<std::string> leftOut;  // tables of other programs, not copied
    std::string unread;  // why SQLite read nothing from a file that is no database at all
    std::string error;   // why the recovery failed
    // The rows per table and those left out, on one line.
    std::string summary() const;
};

// The name of SQLite's table of rows it could not place.
constexpr const char *kLostAndFound = "lost_and_found";

// Recovers the store `source` into a new store at `destination`, where no file may
// be yet. True when the new store is complete and committed; false with `error` set
// and nothing left at `destination` otherwise. `source` is opened for writing when
// that can be done, so that SQLite rolls back a journal left beside it first.
bool recoverStore(const std::string &source, const std::string &destination, Recovery &result);

}  // namespace drelm
