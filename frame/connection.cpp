// Running statements and queries on a connection.
#include "frame/connection.h"

#include <charconv>
#include <new>
#include <vector>

#include "DrelmSQLite.h"

namespace drelm {

sqlite3_stmt *StatementCache::get(sqlite3 *db, const std::string &text) {
    auto found = statements_.find(text);
    if (found != statements_.end()) return found->second;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(db, text.c_str(), static_cast<int>(text.size()) + 1,
                           SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    if (!statement) return nullptr;  // only white space or a comment
    if (statements_.size() >= kCapacity) clear();
    statements_.emplace(text, statement);
    return statement;
}

void StatementCache::clear() {
    for (auto &entry : statements_) sqlite3_finalize(entry.second);
    statements_.clear();
}

bool DbConnection::open(const char *path) {
    sqlite3 *db = nullptr;
    // The context lock serialises every use of the handle, so SQLite's own mutexes
    // would only add cost.
    int rc = sqlite3_open_v2(
        path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        copyText(errorText_, sizeof errorText_, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return false;
    }
    // Another connection's lock on the file is waited for, not reported at once.
    sqlite3_busy_timeout(db, DRELM_SQLITE_BUSY_TIMEOUT_MS);
    db_ = db;
    return true;
}

void DbConnection::close() {
    if (!db_) return;
    result_.clear();
    cache_.clear();
    if (sqlite3_close(db_) != SQLITE_OK) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void DbConnection::recordError() {
    copyText(errorText_, sizeof errorText_, sqlite3_errmsg(db_));
}

sqlite3_stmt *DbConnection::prepare(const Sql &sql) {
    if (!sql.valid()) {
        copyText(errorText_, sizeof errorText_, "statement has too many values");
        return nullptr;
    }
    sqlite3_stmt *statement = nullptr;
    if (sql.isOnce()) {
        if (sqlite3_prepare_v2(db_, sql.str().c_str(), static_cast<int>(sql.str().size()) + 1,
                               &statement, nullptr) != SQLITE_OK) {
            recordError();
            sqlite3_finalize(statement);
            return nullptr;
        }
    } else {
        statement = cache_.get(db_, sql.str());
    }
    if (!statement) {
        recordError();
        return nullptr;
    }
    // A statement left running by an earlier failure is rewound before it is bound.
    sqlite3_reset(statement);
    for (size_t i = 0; i < sql.valueCount(); ++i) {
        const Value &v = sql.value(i);
        int index = static_cast<int>(i) + 1;
        switch (v.type) {
            case Value::Null:
                sqlite3_bind_null(statement, index);
                break;
            case Value::Integer:
                sqlite3_bind_int64(statement, index, v.integer);
                break;
            case Value::Real:
                sqlite3_bind_double(statement, index, v.real);
                break;
            case Value::Text:
                sqlite3_bind_text64(statement, index, v.text, v.length, SQLITE_STATIC, SQLITE_UTF8);
                break;
        }
    }
    return statement;
}

void DbConnection::finish(sqlite3_stmt *statement, const Sql &sql) {
    if (sql.isOnce()) {
        sqlite3_finalize(statement);
    } else {
        // A reset statement holds no lock on the file. Its bindings may still point into
        // the caller's record, but every use binds every value again before it steps.
        sqlite3_reset(statement);
    }
}

int DbConnection::run(const Sql &sql) {
    if (!db_) return -1;
    sqlite3_stmt *statement = prepare(sql);
    if (!statement) return -1;
    int rc = step(statement);
    if (rc == SQLITE_BUSY && sqlite3_txn_state(db_, nullptr) == SQLITE_TXN_READ) {
        // The open transaction has only read. Its read lock would keep the connection
        // holding the file's write lock from committing, so SQLite refuses this write
        // at once instead of waiting. Ending the transaction loses nothing; in a new
        // one the write waits for the other connection like any statement.
        sqlite3_reset(statement);
        commitAndBegin();
        rc = step(statement);
    }
    if (rc != SQLITE_DONE) recordError();
    finish(statement, sql);
    return rc == SQLITE_DONE ? 0 : -1;
}

int DbConnection::step(sqlite3_stmt *statement) {
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    return rc;
}

int DbConnection::query(const Sql &sql) {
    if (!db_) return -1;
    result_.clear();
    sqlite3_stmt *statement = prepare(sql);
    if (!statement) return 0;
    int rc = SQLITE_NOMEM;
    try {
        const int columns = sqlite3_column_count(statement);
        std::vector<const char *> names(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c)
            names[static_cast<size_t>(c)] = sqlite3_column_name(statement, c);
        result_.start(columns, names.data());
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                // The column's value read in place; only this thread uses the connection,
                // under the context lock.
                sqlite3_value *value = sqlite3_column_value(statement, c);
                if (sqlite3_value_type(value) == SQLITE_INTEGER) {
                    // The same decimal text SQLite would give, without its conversion of
                    // the value in place.
                    char digits[24];
                    auto end =
                        std::to_chars(digits, digits + sizeof digits, sqlite3_value_int64(value))
                            .ptr;
                    result_.addCell(digits, static_cast<size_t>(end - digits));
                    continue;
                }
                const char *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
                result_.addCell(text, text ? static_cast<size_t>(sqlite3_value_bytes(value)) : 0);
            }
            result_.endRow();
        }
    } catch (const std::bad_alloc &) {
        rc = SQLITE_NOMEM;  // a result too large to keep is no result
    }
    if (rc != SQLITE_DONE) {
        // Rows read before an error are not a result.
        if (rc == SQLITE_NOMEM)
            copyText(errorText_, sizeof errorText_, "out of memory for the result");
        else
            recordError();
        result_.clear();
    }
    finish(statement, sql);
    return 0;
}

int DbConnection::commitAndBegin(int busyMs) {
    int rc = commit(busyMs);
    if (rc == SQLITE_OK || !inTransaction()) begin();
    return rc;
}

int DbConnection::transaction(const char *statement, int busyMs) {
    if (!db_) return SQLITE_MISUSE;
    sqlite3_stmt *prepared = cache_.get(db_, statement);
    if (!prepared) {
        recordError();
        return sqlite3_errcode(db_);
    }
    if (busyMs >= 0) sqlite3_busy_timeout(db_, busyMs);
    int rc = sqlite3_step(prepared);
    if (busyMs >= 0) sqlite3_busy_timeout(db_, DRELM_SQLITE_BUSY_TIMEOUT_MS);
    if (rc != SQLITE_DONE) recordError();
    sqlite3_reset(prepared);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace drelm
