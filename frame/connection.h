// A context's connection to its SQLite file: the database handle, the statements
// prepared on it, the cached result of the last query and the text of the last error
// SQLite reported. Every member is used with the context lock held.
#pragma once

#include <sqlite3.h>

#include <string>
#include <unordered_map>

#include "frame/result_table.h"
#include "frame/sql.h"

namespace drelm {

// Prepared statements keyed by their text, prepared once and reset and rebound on every
// use. Texts that vary with the filter fields set are few per table, but callers' table
// names are not, so the cache is bounded.
class StatementCache {
  public:
    static constexpr size_t kCapacity = 256;

    ~StatementCache() { clear(); }
    // The prepared statement for a text; null when SQLite refuses it.
    sqlite3_stmt *get(sqlite3 *db, const std::string &text);
    void clear();

  private:
    std::unordered_map<std::string, sqlite3_stmt *> statements_;
};

class DbConnection {
  public:
    static constexpr size_t kErrorTextSize = 512;

    DbConnection() = default;
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;
    ~DbConnection() { close(); }

    // Opens (creating when missing) the file; false with the error text set on failure.
    bool open(const char *path);
    // Finalizes the statements and closes the file.
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // Runs a statement that returns no rows: 0 when SQLite executed it, -1 when it
    // refused it (its message goes into the error text) or the connection is closed.
    int run(const Sql &sql);
    // Runs a query and makes its complete result the cached result; a refused query
    // leaves the cache empty. 0 whenever the connection is open, -1 when it is not.
    int query(const Sql &sql);
    // The transaction statements give SQLite's result code and leave the cached result
    // alone. `busyMs` other than -1 waits that long for another connection's lock
    // instead of the usual busy timeout.
    int begin() { return transaction(kBegin); }
    int commit(int busyMs = -1) { return transaction(kCommit, busyMs); }
    // Commits and opens the next transaction, unless the commit failed and left the
    // transaction open; the commit's result code.
    int commitAndBegin(int busyMs = -1);
    // Whether a transaction is open (SQLite is not in autocommit mode).
    bool inTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }

    const ResultTable &result() const { return result_; }
    int rows() const { return result_.rows(); }
    const char *cellText(int row, int column) const { return result_.cell(row, column); }
    const char *errorText() const { return errorText_; }

  private:
    static constexpr const char *kBegin = "begin transaction";
    static constexpr const char *kCommit = "commit transaction";
    int transaction(const char *statement, int busyMs = -1);
    // Prepares (or finds) the statement and binds its values; null on failure.
    sqlite3_stmt *prepare(const Sql &sql);
    void finish(sqlite3_stmt *statement, const Sql &sql);
    // Steps a statement that returns no rows to its end; SQLite's result code.
    static int step(sqlite3_stmt *statement);
    void recordError();

    sqlite3 *db_ = nullptr;
    StatementCache cache_;
    ResultTable result_;
    char errorText_[kErrorTextSize] = {};
};

}  // namespace drelm
