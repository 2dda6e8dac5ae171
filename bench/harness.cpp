// The shared pieces of every benchmark: clocks, scratch files, the library's tables,
// raw SQLite, statistics, children and tables.
#include "harness.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace perf {

// Gives the benchmarks their timing, scratch files, database connections, child processes and
// printed results. The scratch directory is made when a path in it is first asked for and removed
// at exit by the process that made it, so its parent directory must be set before that. Raw's
// commit mode, fixed at construction, decides when its writes are committed, while Library just
// holds a library handle open. inChild runs work in a forked process and gets its result back
// through a pipe. Errors mostly go to fail(), which ends the process.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads the same clock that sleepUntilNs waits on, so a deadline can be computed as nowNs() plus
// an interval.
int64_t nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Splits 1,500,000,000 into 1 s and 500,000,000 ns. When a signal interrupts the sleep, nanosleep
// writes the time left into t, so the loop sleeps only the remainder.
void sleepNs(int64_t ns) {
    timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// The deadline is absolute, so an interrupted wait is simply repeated with the same t, and a
// deadline already past returns at once. Unlike nanosleep, clock_nanosleep returns the error
// instead of setting errno.
void sleepUntilNs(int64_t ns) {
    timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

namespace {

std::string scratchParent = "/tmp";

std::string makeScratchDir() {
    std::string pattern = scratchParent + "/drelm-perf-XXXXXX";
    if (!mkdtemp(&pattern[0])) fail("cannot make a scratch directory in " + scratchParent);
    return pattern;
}

// Only the process that made the directory removes it, not the children.
pid_t scratchOwner = 0;

// A forked child inherits this exit handler; without the pid test, a child ending through fail()
// would delete files the parent still uses.
void removeScratch() {
    if (getpid() != scratchOwner) return;
    std::string command = "rm -rf '" + scratchDir() + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", scratchDir().c_str());
}

}  // namespace

// Has no effect once scratchDir() has run, because the directory is made only once.
void setScratchParent(const std::string &dir) {
    scratchParent = dir;
}

const std::string &scratchDir() {
    // Never destroyed: the handler that removes the directory runs at exit, after
    // static objects made later than its registration are gone.
    static const std::string *dir = [] {
        auto *made = new std::string(makeScratchDir());
        scratchOwner = getpid();
        return made;
    }();
    static const bool registered = std::atexit(removeScratch) == 0;
    (void)registered;
    return *dir;
}

std::string scratchPath(const std::string &name) {
    return scratchDir() + "/" + name;
}

// Copies the main database file only, not a journal beside it, so the source should have no
// transaction in progress.
void copyFile(const std::string &from, const std::string &to) {
    int in = open(from.c_str(), O_RDONLY);
    if (in < 0) fail("cannot open " + from);
    struct stat info;
    fstat(in, &info);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) fail("cannot create " + to);
    off_t left = info.st_size;
    // sendfile may copy less than asked, so the loop goes on until nothing is left; an empty
    // source skips it.
    while (left > 0) {
        ssize_t sent = sendfile(out, in, nullptr, static_cast<size_t>(left));
        if (sent <= 0) fail("cannot copy " + from);
        left -= sent;
    }
    // On disk before it is used: otherwise the first commit on the copy, through the
    // library or raw SQLite, would wait for the whole file to be written back.
    if (fdatasync(out) != 0) fail("cannot write " + to);
    close(in);
    close(out);
}

// The journal goes too, because SQLite could take a leftover one for the journal of a new file
// with the same name and roll it back into that file. Missing files are ignored, so this can be
// called before a first use.
void removeFile(const std::string &path) {
    std::remove(path.c_str());
    std::remove((path + "-journal").c_str());
}

void makeLibraryFile(const std::string &path) {
    removeFile(path);
    DbContext *db = nullptr;
    if (kovi_SQLite_Connect(path.c_str(), &db) != 0) fail("the library cannot open " + path);
    if (kovi_SQLite_CreateTab(db) != 0) fail("the library cannot make its tables in " + path);
    kovi_SQLite_DisConnect(db);
}

TablesFile::TablesFile(const std::string &name) : path(scratchPath(name)) {
    makeLibraryFile(path);
}

TablesFile::~TablesFile() {
    removeFile(path);
}

// Bytes 24 to 27 of a SQLite file hold its change counter, high byte first: 0, 0, 1, 2 reads as
// 258. pread leaves the descriptor's own position alone.
uint32_t changeCounter(int fd) {
    unsigned char bytes[4] = {};
    if (pread(fd, bytes, 4, 24) != 4) fail("cannot read the file header");
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           bytes[3];
}

// Does nothing unless the environment variable names a file. Appending lets successive calls and
// runs collect in one file, one tab-separated line each.
void recordFigure(const std::string &name, double value) {
    const char *path = std::getenv("DRELM_BENCH_FIGURES");
    if (!path || !*path) return;
    std::FILE *file = std::fopen(path, "a");
    if (!file) fail(std::string("cannot write the figures to ") + path);
    std::fprintf(file, "%s\t%.6g\n", name.c_str(), value);
    std::fclose(file);
}

// std::exit runs the exit handlers, so the scratch directory is still removed, but destructors of
// the callers' local objects do not run.
void fail(const std::string &what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
}

Raw::Raw(const std::string &path, Commit commit) : commit_(commit) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) fail("raw SQLite cannot open " + path);
    sqlite3_busy_timeout(db_, DRELM_SQLITE_BUSY_TIMEOUT_MS);
    // Commits that survive a power cut, as the library's do.
    exec("PRAGMA synchronous=EXTRA");
    if (commit_ != Commit::Each) exec("BEGIN");
    lastCommit_ = Clock::now();
}

// Statements are finalized first because sqlite3_close refuses to close a connection that still
// has any. The COMMIT keeps the writes made since the last one, which for Commit::Never can be all
// of them.
Raw::~Raw() {
    for (auto &entry : statements_) sqlite3_finalize(entry.second);
    if (commit_ != Commit::Each) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
}

// Prepares a given statement once and returns it again on later calls. Raw keeps ownership, so
// callers must not finalize it.
sqlite3_stmt *Raw::statement(const char *sql) {
    for (auto &entry : statements_)
        if (entry.first == sql) return entry.second;
    sqlite3_stmt *prepared = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &prepared, nullptr) != SQLITE_OK)
        fail(std::string("raw SQLite refuses ") + sql + ": " + sqlite3_errmsg(db_));
    statements_.emplace_back(sql, prepared);
    return prepared;
}

// The reset readies the statement for its next run but keeps its bindings. Any commit that falls
// due happens inside this call, so a caller timing write() pays for it.
void Raw::write(sqlite3_stmt *statement) {
    int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) fail(std::string("raw write failed: ") + sqlite3_errmsg(db_));
    maybeCommit();
}

void Raw::exec(const char *sql) {
    char *message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The message is copied before being freed, since fail() does not return.
        std::string text = std::string(sql) + ": " + (message ? message : "?");
        sqlite3_free(message);
        fail("raw SQLite: " + text);
    }
}

// Commits whatever the interval says and opens the next transaction at once, also restarting the
// 10 ms count.
void Raw::commitNow() {
    if (commit_ == Commit::Each) return;
    exec("COMMIT");
    exec("BEGIN");
    lastCommit_ = Clock::now();
}

// Runs only after a write, so an idle connection keeps its transaction open. With writes 4, 9 and
// 12 ms after the last commit, the third one commits. The new interval counts from before the
// COMMIT, so a commit taking 3 ms leaves 7 ms.
void Raw::maybeCommit() {
    if (commit_ != Commit::Interval) return;
    Clock::time_point now = Clock::now();
    if (now - lastCommit_ < std::chrono::milliseconds(10)) return;
    exec("COMMIT");
    exec("BEGIN");
    lastCommit_ = now;
}

// Opens the file without creating tables; callers needing them call kovi_SQLite_CreateTab.
Library::Library(const std::string &path) {
    if (kovi_SQLite_Connect(path.c_str(), &db_) != 0) fail("the library cannot open " + path);
}

Library::~Library() {
    kovi_SQLite_DisConnect(db_);
}

double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}

// Interpolates between the two nearest sorted values: for 10, 20, 30, 40 and fraction 0.9 the
// position is 2.7, giving 30 + 10 * 0.7 = 37. An empty list gives NAN, which the format functions
// print as a dash.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    double at = fraction * static_cast<double>(values.size() - 1);
    size_t low = static_cast<size_t>(std::floor(at));
    size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

ChildResult inChild(const std::function<void(ChildResult &)> &work) {
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    int fds[2];
    if (pipe(fds) != 0) fail("pipe");
    pid_t child = fork();
    if (child < 0) fail("fork");
    if (child == 0) {
        close(fds[0]);
        ChildResult result;
        work(result);
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        result.peakKb = usage.ru_maxrss;
        std::fflush(stdout);  // _exit below flushes nothing
        // The result crosses the pipe as raw bytes, so ChildResult must hold plain values, not
        // strings or pointers into the child's memory.
        ssize_t written = ::write(fds[1], &result, sizeof result);
        _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    // With the parent's write end left open, the read below would never see end of file if the
    // child died early.
    close(fds[1]);
    ChildResult result;
    size_t got = 0;
    while (got < sizeof result) {
        ssize_t n = read(fds[0], reinterpret_cast<char *>(&result) + got, sizeof result - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A short result, a signal or a nonzero exit status each count as failure; an error text set
    // by the work is reported afterwards.
    if (got != sizeof result || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("a measuring child process failed (status " + std::to_string(status) + ")");
    if (result.error[0]) fail(result.error);
    return result;
}

// maxCalls and maxSeconds each stop the loop alone, while the minimums must both be met: with
// minCalls 5 and minSeconds 0.1, calls of 1 ms go on to about 100. maxCalls must be at least 1, or
// the division is 0 by 0.
double timePerCall(const std::function<void()> &call, const CallBudget &budget, int64_t &calls) {
    calls = 0;
    Clock::time_point start = Clock::now();
    double elapsed = 0;
    while (calls < budget.maxCalls) {
        call();
        ++calls;
        elapsed = secondsSince(start);
        if (elapsed >= budget.maxSeconds) break;
        if (elapsed >= budget.minSeconds && calls >= budget.minCalls) break;
    }
    return elapsed / static_cast<double>(calls);
}

// Shows three significant digits below 100 of a unit and whole numbers from there: 0.0125 gives
// "12.5 ms", 0.25 gives "250 ms".
std::string formatTime(double seconds) {
    if (std::isnan(seconds)) return "–";
    char text[32];
    if (seconds >= 1)
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, seconds >= 0.1 ? "%.0f ms" : "%.3g ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, seconds >= 1e-4 ? "%.0f µs" : "%.3g µs", seconds * 1e6);
    return text;
}

std::string formatRatio(double ratio) {
    if (std::isnan(ratio) || std::isinf(ratio)) return "–";
    char text[32];
    std::snprintf(text, sizeof text, ratio >= 100 ? "%.0f" : "%.2f", ratio);
    return text;
}

// Takes kilobytes, the unit of peakKb: 51,200 gives "50 MB" and 1,048,576 gives "1.00 GB".
std::string formatMb(int64_t kb) {
    char text[32];
    if (kb >= 1024 * 1024)
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(kb) / (1024.0 * 1024.0));
    else
        std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(kb) / 1024.0);
    return text;
}

std::string formatCount(int64_t n) {
    std::string digits = std::to_string(n), out;
    int k = 0;
    // Works from the last digit forwards, putting a comma in before the 4th, 7th and so on:
    // 1234567 becomes 1,234,567.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (k && k % 3 == 0) out.insert(out.begin(), ',');
        out.insert(out.begin(), *it);
        ++k;
    }
    return out;
}

namespace {

// Display width of UTF-8 text: continuation bytes take no column.
size_t width(const std::string &text) {
    // The dash for missing values is three bytes and µ is two, so padding by byte length would
    // misalign their columns.
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

// Needs two passes, since a column's width is known only after all rows are seen. Row 0 is the
// header; the first column is aligned left and the others right.
void Table::print() const {
    std::vector<size_t> widths;
    for (const auto &row : rows_)
        for (size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], width(row[i]));
        }
    for (size_t r = 0; r < rows_.size(); ++r) {
        std::string line;
        for (size_t i = 0; i < rows_[r].size(); ++i) {
            const std::string &cell = rows_[r][i];
            std::string pad(widths[i] - width(cell), ' ');
            if (i == 0)
                line += cell + pad;
            else
                line += "  " + pad + cell;
        }
        std::printf("%s\n", line.c_str());
        if (r == 0) {
            size_t total = 0;
            for (size_t w : widths) total += w + 2;
            // The first column has no gap before it, hence the minus 2: widths 8, 5 and 6 give 25
            // - 2 = 23 dashes.
            std::printf("%s\n", std::string(total - 2, '-').c_str());
        }
    }
    std::fflush(stdout);
}

}  // namespace perf
