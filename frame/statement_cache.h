// The statements a connection keeps prepared: found by their text, or by their shape
// for the statements of described tables, reset and rebound on every use, and bounded
// in number so that callers' table names cannot make them grow without end.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "frame/sql.h"

namespace drelm {

// Prepared statements keyed by their text, prepared once and reset and rebound on every
// use. Texts that vary with the filter fields set are few per table, but callers' table
// names are not, so the cache is bounded: past its capacity the statement used least
// recently goes, one at a time, and never one that is running. A statement of a
// described table is also found by its shape (frame/sql.h), which takes a few words
// to compare where its text takes hundreds of characters; the shapes point at the
// statements kept by text and go when theirs does.
class StatementCache {
  public:
    static constexpr size_t kCapacity = 256;

    StatementCache() = default;
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;
    ~StatementCache() { clear(); }
    // The prepared statement for a text, found by `shape` when one is given (it must
    // be the shape of that text); null when SQLite refuses it.
    sqlite3_stmt *get(sqlite3 *db, const std::string &text, const Shape *shape = nullptr);
    void clear();
    size_t size() const { return statements_.size(); }

  private:
    struct Entry {
        sqlite3_stmt *statement;
        uint64_t lastUse;
    };
    void evictOne();

    std::unordered_map<std::string, Entry> statements_;
    // Entries of statements_, which stay where they are while they are in it.
    std::unordered_map<Shape, Entry *, ShapeHash> shapes_;
    uint64_t uses_ = 0;
};

}  // namespace drelm
