// Running statements on a connection: preparing them (kept in the statement cache, or
// once for a caller-named table), binding their values, stepping them, and the cached
// result of the last count-then-copy query. The connection's run(), query() and
// eachRow() (frame/connection.h) are built on these; only query(), which the selecting
// calls use, replaces the cached result.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "frame/busy_wait.h"
#include "frame/record.h"
#include "frame/report.h"
#include "frame/result_table.h"
#include "frame/sql.h"
#include "frame/statement_cache.h"

namespace drelm {

// The current row of a running query, read in place.
class StatementRow {
  public:
    explicit StatementRow(sqlite3_stmt *statement) : statement_(statement) {}
    Cell cell(int column) const {
        Cell cell;
        sqlite3_value *value = sqlite3_column_value(statement_, column);
        switch (sqlite3_value_type(value)) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                cell.type = Cell::Integer;
                cell.integer = sqlite3_value_int64(value);
                break;
            case SQLITE_FLOAT:
                cell.type = Cell::Real;
                cell.real = sqlite3_value_double(value);
                cell.textOf = &realText;
                cell.source = value;
                break;
            default:
                cell.text = reinterpret_cast<const char *>(sqlite3_value_text(value));
                if (cell.text) cell.type = Cell::Text;
                break;
        }
        return cell;
    }

  private:
    static const char *realText(const void *value) {
        return reinterpret_cast<const char *>(
            sqlite3_value_text(static_cast<sqlite3_value *>(const_cast<void *>(value))));
    }

    sqlite3_stmt *statement_;
};

class Statements {
  public:
    // The statements run on `db`; refusals are reported to `reporter`, and each
    // statement's run is timed by `busy`.
    void attach(sqlite3 *db, Reporter *reporter, BusyWait *busy) {
        db_ = db;
        reporter_ = reporter;
        busy_ = busy;
    }
    // Finalizes the kept statements and forgets the cached result.
    void clear() {
        result_.clear();
        cache_.clear();
    }

    // Prepares (or finds) the statement and binds its values; null on failure, which
    // is reported.
    sqlite3_stmt *prepare(const std::string &text, bool once, const Value *values, size_t count,
                          const Shape *shape = nullptr);
    sqlite3_stmt *prepare(const Sql &sql);
    // Done with a statement: a kept one is reset (it then holds no lock on the file),
    // one prepared once is finalized.
    static void finish(sqlite3_stmt *statement, bool once);
    // Steps a statement that returns no rows to its end; SQLite's result code.
    static int step(sqlite3_stmt *statement);
    // Prepares, steps to its end and finishes a statement given by its text and values;
    // SQLite's result code, a refusal reported.
    int stepText(const std::string &text, bool once, const Value *values, size_t count);
    // Column 0 of the first row of a kept query with no values; 0 when there is none.
    int64_t firstInteger(const std::string &text);
    // Caches the rows `statement` steps to as the result; the last step's code
    // (SQLITE_NOMEM when they do not fit in memory).
    int cacheRows(sqlite3_stmt *statement);
    // The cached result of the last count-then-copy query.
    const ResultTable &result() const { return result_; }
    void dropResult() { result_.clear(); }

  private:
    sqlite3 *db_ = nullptr;
    Reporter *reporter_ = nullptr;
    BusyWait *busy_ = nullptr;
    StatementCache cache_;
    ResultTable result_;
};

}  // namespace drelm
