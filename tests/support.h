// Shared pieces of the interface tests: a scratch directory, a connected database
// with its tables, a second plain SQLite connection to the same file for looking
// behind the library's back, and small record helpers.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#ifndef _WIN32
#include <sys/types.h>
#endif

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DrelmSQLite.h"

namespace test {

// A scratch directory (under /tmp, or the user's temporary folder on Windows), removed
// with its files when the test ends. The path is UTF-8.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

using Rows = std::vector<std::vector<std::string>>;

// A plain SQLite connection to a file, as another program would open it. NULL cells
// read as "<null>".
class Raw {
  public:
    explicit Raw(const std::string &path);
    ~Raw();
    void exec(const std::string &sql);
    Rows query(const std::string &sql);
    std::string scalar(const std::string &sql);
    sqlite3 *db() const { return db_; }

  private:
    sqlite3 *db_ = nullptr;
};

// A connected database file with the thirteen tables.
class DbTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Waits until the library's worker has committed what is pending (it commits
    // within about 10 ms): until another connection can take the file's write lock,
    // which the library holds from its first uncommitted write to the commit.
    // EndTransaction would commit at once but changes the mode.
    void settle();
    // What another program sees in the file after the worker's commit.
    Rows fileRows(const std::string &sql);

    TempDir dir;
    std::string path;
    DbContext *db = nullptr;
};

// A record with every byte zero: no filter field set.
template <class Record>
Record zeroed() {
    Record record;
    std::memset(&record, 0, sizeof record);
    return record;
}

template <size_t N>
void setText(char (&field)[N], const std::string &text) {
    ASSERT_LT(text.size(), N);
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size());
}

// Polls a condition for up to `limit`.
bool eventually(const std::function<bool()> &condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

// The directory of the running test program.
std::string executableDirectory();

// What a file (a UTF-8 path) holds, read as text (on Windows "\r\n" reads as "\n");
// empty when it cannot be read.
std::string readFile(const std::string &path);

// Sets (or, for null, removes) a variable of this process's environment.
void setVariable(const char *name, const char *value);

#ifndef _WIN32
// Starts the program args[0] with `args` and this process's environment, its standard
// output going into a pipe; the pipe's read end, or -1 when the program could not be
// started. Its process id goes into *pid.
int spawnWithOutput(std::vector<std::string> args, pid_t *pid);
#endif

}  // namespace test
