// What every benchmark shares (drelm_perf's modes, drelm_bench's single operations and
// drelm_safety_stress): scratch files, files with the library's tables made by its own
// CreateTab (the raw side works on the schema the library made, never on DDL of its
// own), raw SQLite set up as a careful client sets it up, the library's handle, clocks
// and statistics, work run in a child process (for its own peak memory and threads),
// and printed tables.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DrelmSQLite.h"

namespace perf {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start);
// The monotonic clock in nanoseconds (the same in every process of the machine, so
// forked children can start together at a time their parent chose), and sleeps on it.
int64_t nowNs();
void sleepNs(int64_t ns);
void sleepUntilNs(int64_t ns);

// Options of the whole run.
struct Options {
    int repetitions = 0;          // 0: each mode's own default
    bool large = false;           // the scale mode also at 10^6 rows
    std::vector<int64_t> scales;  // overrides the scale list when not empty
    double idleSeconds = 3.0;     // the idle spell measured in the idle mode
    int quietMs = 50;             // the quiet spell before each add of the latency mode
};

// Where this run's directory is made (before the first scratch path is asked for).
void setScratchParent(const std::string &dir);

// The directory that holds this run's files; removed with them when the program ends.
const std::string &scratchDir();
std::string scratchPath(const std::string &name);
// Copies a database file (without a journal, which none of ours has when closed).
void copyFile(const std::string &from, const std::string &to);
void removeFile(const std::string &path);

// Gives `path` (a new file) the library's tables through kovi_SQLite_CreateTab, and
// leaves no handle open on it (so that the process can fork). Both sides of a
// benchmark start from such a file: raw SQLite works on the tables the library made.
void makeLibraryFile(const std::string &path);

// A scratch file with the library's tables, removed with its journal when it goes.
struct TablesFile {
    explicit TablesFile(const std::string &name);
    ~TablesFile();
    TablesFile(const TablesFile &) = delete;
    TablesFile &operator=(const TablesFile &) = delete;
    std::string path;
};

// The file's change counter (bytes 24-27 of its header), read without SQLite and
// without a lock: it moves with every commit.
uint32_t changeCounter(int fd);

[[noreturn]] void fail(const std::string &what);

// Raw SQLite on one file, with statements prepared once and, as the library sets it,
// synchronous=EXTRA (each commit syncs the directory after deleting its journal,
// without which a power cut can undo a completed commit). In `Commit::Interval` mode a
// transaction is kept open and committed once 10 ms have passed since the last commit,
// checked after every call, as the library's worker does; in `Commit::Never` one
// transaction lasts until close; `Commit::Each` runs every statement in autocommit.
class Raw {
  public:
    enum class Commit { Interval, Never, Each };
    Raw(const std::string &path, Commit commit);
    ~Raw();
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;

    sqlite3 *db() const { return db_; }
    // Prepared once per text, kept until close.
    sqlite3_stmt *statement(const char *sql);
    // Steps a bound statement that returns no rows, resets it, then commits when due.
    void write(sqlite3_stmt *statement);
    // After a read: ends the transaction when it is due, like the worker's commit.
    void afterRead() { maybeCommit(); }
    void exec(const char *sql);
    void commitNow();

  private:
    void maybeCommit();
    sqlite3 *db_ = nullptr;
    Commit commit_;
    std::vector<std::pair<std::string, sqlite3_stmt *>> statements_;
    Clock::time_point lastCommit_;
};

// A library handle on a file; disconnects when it goes.
class Library {
  public:
    explicit Library(const std::string &path);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    DbContext *db() const { return db_; }

  private:
    DbContext *db_ = nullptr;
};

// Statistics of a sample.
double median(std::vector<double> values);
double percentile(std::vector<double> values, double fraction);

// What a child process reports back.
struct ChildResult {
    double seconds = 0;   // the figure measured (time per call, or another)
    double more[6] = {};  // further figures of a case that has them
    int64_t calls = 0;    // calls made
    int64_t peakKb = 0;   // peak resident memory of the child
    int64_t faults = 0;   // results that differed from what was expected
    char error[160] = {};
};

// Runs `work` in a forked child and returns what it stored, with the child's peak
// resident set size (getrusage). The parent holds no handle and no large memory, so
// the child's peak is that of the work.
ChildResult inChild(const std::function<void(ChildResult &)> &work);

// Calls `call` until `minSeconds` have passed and `minCalls` calls were made, or
// `maxSeconds` have passed, or `maxCalls` calls were made; the mean time per call.
struct CallBudget {
    double minSeconds = 0.3;
    double maxSeconds = 1.0;
    int64_t minCalls = 3;
    int64_t maxCalls = 5000;
};
double timePerCall(const std::function<void()> &call, const CallBudget &budget, int64_t &calls);

// Writes a figure of the run, "name<TAB>value", to the file that DRELM_BENCH_FIGURES
// names, when it is set: scripts/run-bench puts the figures of several runs (of today's
// library and another release's) side by side from such files.
void recordFigure(const std::string &name, double value);

// Formatting.
std::string formatTime(double seconds);
std::string formatRatio(double ratio);
std::string formatMb(int64_t kb);
std::string formatCount(int64_t n);

// A table printed with aligned columns; the first column left-aligned, the others
// right-aligned.
class Table {
  public:
    explicit Table(std::vector<std::string> header) : rows_{std::move(header)} {}
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    void print() const;

  private:
    std::vector<std::vector<std::string>> rows_;
};

// The modes.
void runCalls(const Options &options);
void runScale(const Options &options);
void runIdle(const Options &options);
void runMemory(const Options &options);
void runLatency(const Options &options);
void runThreads(const Options &options);
void runCommits(const Options &options);
void runShared(const Options &options);
void runRelease(const Options &options);

}  // namespace perf
