// How the store tool opens the user's file, and what its outcomes are. Every command
// ends in one Outcome, which is also the process's exit code (documented in --help).
#pragma once

#include <sqlite3.h>

#include <string>

namespace drelm::store {

enum class Outcome : int {
    Done = 0,        // healthy, or the work was done
    Damaged = 1,     // SQLite found the file damaged (integrity, or a read that failed)
    NotAStore = 2,   // not an SQLite database, or one without the library's tables
    CannotOpen = 3,  // missing, not a file, no permission, or locked too long
    Differs = 4,     // a table of the library's with other columns than the library's
    Failed = 5,      // the work could not be done (DEST exists, a full disk, ...)
    Usage = 64,      // the command line was wrong
};

const char *outcomeName(Outcome outcome);
// The more serious of two outcomes (the order of the list above, Done the least).
Outcome worse(Outcome a, Outcome b);
// What a failed SQLite call means for the file.
Outcome outcomeOf(int rc);

// One connection to a file, closed when it goes.
class Db {
  public:
    Db() = default;
    explicit Db(sqlite3 *db) : db_(db) {}
    ~Db() { sqlite3_close_v2(db_); }
    Db(Db &&other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Db &operator=(Db &&other) noexcept;
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;
    sqlite3 *get() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }

  private:
    sqlite3 *db_ = nullptr;
};

struct Opened {
    Db db;
    Outcome outcome = Outcome::Done;
    std::string message;  // why not, when outcome is not Done
};

// Opens an existing database file (never creating one) and reads its schema, which
// tells a file that is not a database and a schema SQLite cannot read. The file is
// opened for writing when it can be, so that SQLite rolls back what a crashed client
// left in a journal, as any program opening it would; the tool itself writes nothing.
Opened openStore(const std::string &path);

// SQLite's integrity check of a file the tool made (a copy, a recovered store): empty
// when it passes, else its first findings.
std::string integrityFindings(const std::string &path);

// Opens (creating) a file of the tool's own, such as a copy being made.
Opened openNew(const std::string &path);

// A statement, finalised when it goes.
class Statement {
  public:
    Statement(sqlite3 *db, const std::string &sql);
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *get() const { return statement_; }
    int prepareResult() const { return rc_; }
    // SQLITE_ROW, SQLITE_DONE, or the failure (prepare's, if it failed).
    int step();
    std::string text(int column) const;
    int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }

  private:
    sqlite3_stmt *statement_ = nullptr;
    int rc_;
};

}  // namespace drelm::store
