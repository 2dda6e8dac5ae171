// Running statements: preparing and binding them, a write's run (logged first, in the
// open transaction), and the queries of the selecting calls.
#include "frame/statements.h"

#include <cstring>
#include <new>

#include "frame/connection.h"

namespace drelm {

namespace {

void bindValues(sqlite3_stmt *statement, const Value *values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Value &v = values[i];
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
}

}  // namespace

sqlite3_stmt *Statements::prepare(const std::string &text, bool once, const Value *values,
                                  size_t count, const Shape *shape) {
    sqlite3_stmt *statement = nullptr;
    if (once) {
        if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()) + 1, &statement,
                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            statement = nullptr;
        }
    } else {
        statement = cache_.get(db_, text, shape);
    }
    if (!statement) {
        reporter_->fail(db_, "refused", text.c_str());
        return nullptr;
    }
    // A statement left running by an earlier failure is rewound before it is bound.
    sqlite3_reset(statement);
    bindValues(statement, values, count);
    busy_->startRun();
    return statement;
}

sqlite3_stmt *Statements::prepare(const Sql &sql) {
    if (!sql.valid()) {
        reporter_->fail(db_, "refused", sql.str().c_str(), "statement has too many values",
                        SQLITE_RANGE);
        return nullptr;
    }
    const size_t first = sql.runValues();
    const size_t count = sql.valueCount() - first;
    return prepare(sql.str(), sql.isOnce(), count ? &sql.value(first) : nullptr, count,
                   sql.shape());
}

void Statements::finish(sqlite3_stmt *statement, bool once) {
    if (once) {
        sqlite3_finalize(statement);
    } else {
        // A reset statement holds no lock on the file. Its bindings may still point into
        // the caller's record, but every use binds every value again before it steps.
        sqlite3_reset(statement);
    }
}

int Statements::step(sqlite3_stmt *statement) {
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    return rc;
}

int Statements::stepText(const std::string &text, bool once, const Value *values, size_t count) {
    sqlite3_stmt *statement = prepare(text, once, values, count);
    if (!statement) return sqlite3_errcode(db_);
    int rc = step(statement);
    if (rc != SQLITE_DONE) reporter_->fail(db_, "refused", sqlite3_sql(statement));
    finish(statement, once);
    return rc;
}

int64_t Statements::firstInteger(const std::string &text) {
    sqlite3_stmt *statement = prepare(text, false, nullptr, 0);
    if (!statement) return 0;
    const int64_t value =
        sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    finish(statement, false);
    return value;
}

int Statements::cacheRows(sqlite3_stmt *statement) {
    result_.clear();
    int rc = SQLITE_NOMEM;
    try {
        const int columns = sqlite3_column_count(statement);
        const StatementRow row(statement);
        result_.start(columns);
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                const Cell cell = row.cell(c);
                switch (cell.type) {
                    case Cell::Null:
                        result_.addNull();
                        break;
                    case Cell::Integer:
                        result_.addInteger(cell.integer);
                        break;
                    case Cell::Text:
                        result_.addText(cell.text, std::strlen(cell.text));
                        break;
                    case Cell::Real:
                        // The cached rows keep a floating-point value as its text.
                        if (const char *text = cell.asText())
                            result_.addText(text, std::strlen(text));
                        else
                            result_.addNull();
                        break;
                }
            }
            result_.endRow();
        }
    } catch (const std::bad_alloc &) {
        rc = SQLITE_NOMEM;  // a result too large to keep is no result
    }
    // Rows read before an error are not a result.
    if (rc != SQLITE_DONE) result_.clear();
    return rc;
}

int DbConnection::run(const Sql &sql) {
    assertLocked();
    if (!db_) return -1;
    // A write outside a transaction commits by itself, so it checks the file first.
    if (store_.lost() || (!inTransaction() && !rollBackIfMoved())) {
        reporter_.fail(db_, "refused", sql.str().c_str(), kStoreLost, SQLITE_READONLY_DBMOVED);
        return -1;
    }
    version_.ownChange();
    if (!replay(Attempt::Write)) {
        reporter_.fail(db_, "refused", sql.str().c_str(),
                       "earlier writes wait to be applied again after a failed commit",
                       SQLITE_ABORT);
        return -1;
    }
    // A transaction of writes applied again takes no more than one part, so that it
    // never needs much more free space than that to commit.
    if (replaying() && applied_ >= part_) {
        reporter_.fail(db_, "refused", sql.str().c_str(),
                       "earlier writes wait to be committed again after a failed commit",
                       SQLITE_ABORT);
        return -1;
    }
    // A write inside the open transaction is logged before it runs, so that a rollback
    // of the transaction can never take it away unnoticed. Every write runs in one: a
    // write in autocommit mode whose commit reported failed could be in the file all
    // the same, with nothing to tell. A write no transaction can be begun for is
    // refused (the begin traced why).
    if (!inTransaction() && begin() != SQLITE_OK) return -1;
    if (!log_.record(sql)) {
        reporter_.fail(db_, "refused", sql.str().c_str(), "too many writes wait for a commit",
                       SQLITE_FULL);
        return -1;
    }
    sqlite3_stmt *statement = statements_.prepare(sql);
    int rc = statement ? Statements::step(statement) : SQLITE_ERROR;
    if (rc == SQLITE_BUSY && sqlite3_txn_state(db_, nullptr) == SQLITE_TXN_READ) {
        // The open transaction has only read. Its read lock would keep the connection
        // holding the file's write lock from committing, so SQLite refuses this write
        // at once instead of waiting. Ending the transaction loses nothing; in a new
        // one the write waits for the other connection like any statement.
        // The log keeps this write: it runs again below.
        sqlite3_reset(statement);
        if (transaction(commit_) == SQLITE_OK) open_ = false;
        rc = begin() == SQLITE_OK ? Statements::step(statement) : SQLITE_ABORT;
    }
    if (statement) {
        if (rc != SQLITE_DONE) reporter_.fail(db_, "refused", sql.str().c_str());
        Statements::finish(statement, sql.isOnce());
    }
    if (rc == SQLITE_DONE) {
        ++applied_;
        // The row's key, so that it is applied again with the same one.
        if (sql.newRow() != Sql::NewRow::None && sqlite3_changes(db_) == 1)
            log_.setLastKey(sqlite3_last_insert_rowid(db_));
        const Clock::time_point now = busy_.now();
        if (log_.size() == 1) markUncommitted(now);
        lastChange_.store(now.time_since_epoch().count(), std::memory_order_release);
        return 0;
    }
    log_.dropLast();
    noticeRollback();
    return -1;
}

sqlite3_stmt *DbConnection::startQuery(const Sql &sql) {
    // Rows that wait to be applied again are part of what this handle has written; a
    // read sees them when that can be done, and the file as it is otherwise.
    replay(Attempt::Read);
    // A read runs in a transaction, as it does after a connect and after every commit
    // of the worker's: after an explicit commit none is open, and a read in autocommit
    // mode would take and give back the file's read lock, look for a journal and check
    // the file's change counter, statement after statement. The worker ends the
    // transaction once it has only read for an interval, as it ends any other.
    if (!inTransaction() && !replayPending()) begin();
    return statements_.prepare(sql);
}

bool DbConnection::endQuery(const Sql &sql, sqlite3_stmt *statement, int rc) {
    if (rc != SQLITE_DONE) {
        if (rc == SQLITE_NOMEM)
            reporter_.fail(db_, "refused", sql.str().c_str(), "out of memory for the result",
                           SQLITE_NOMEM);
        else
            reporter_.fail(db_, "refused", sql.str().c_str());
    }
    Statements::finish(statement, sql.isOnce());
    if (rc != SQLITE_DONE) noticeRollback();
    return rc == SQLITE_DONE;
}

int DbConnection::query(const Sql &sql) {
    assertLocked();
    if (!db_) return -1;
    statements_.dropResult();
    sqlite3_stmt *statement = startQuery(sql);
    if (!statement) return 0;
    endQuery(sql, statement, statements_.cacheRows(statement));
    return 0;
}

}  // namespace drelm
