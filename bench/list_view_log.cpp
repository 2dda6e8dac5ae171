// drelm_list_view's log view: a log of as many entries as the alarm file holds alarms,
// five operators a fifth of it each and an auditor one entry in 1,000. The library's
// listing by user (count then copy) beside raw SQLite running the same statement with
// the user index and without it (NOT INDEXED), and one user within a day; every
// listing checked against raw SQLite's rows. Then what the user index costs an add,
// through the library and through raw SQLite committing every 10 ms, on the file with
// the index and on a copy without it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "list_view.h"
#include "records.h"

namespace perf {
namespace {

const char *const kUserIndex = "drelm_log_userName";
const char *const kMakeUserIndex =
    "CREATE INDEX IF NOT EXISTS drelm_log_userName ON log_tab(userName)";
const char *const kCommonUser = "operator3";
const char *const kRareUser = "auditor";
constexpr int64_t kRareEvery = 1000;
constexpr int64_t kDaySeconds = 86400;  // one entry a second
constexpr int kLogAddReps = 5;

LogData logEntry(int64_t i) {
    LogData l = makeLog(i);
    if (i % kRareEvery == 0) std::snprintf(l.userName, sizeof l.userName, "%s", kRareUser);
    return l;
}

LogData userFilter(const char *user) {
    LogData filter{};
    std::snprintf(filter.userName, sizeof filter.userName, "%s", user);
    return filter;
}

// The library's listing as a client makes it: the count, then the copy into that many
// records (newest first).
std::vector<LogData> libraryListing(DbContext *db, const LogData &filter) {
    const int32_t n = kovi_SQLite_SelectLogData(db, &filter, 0, nullptr);
    std::vector<LogData> rows(static_cast<size_t>(std::max(n, 0)));
    if (n > 0) kovi_SQLite_SelectLogData(db, &filter, n, rows.data());
    return rows;
}

// Raw SQLite's rows of `sql` (in row-key order) with the filter's range, when it has
// one, and its user bound; released with std::free.
LogData *rawListing(Raw &raw, const char *sql, const LogData &filter, int32_t &count) {
    sqlite3_stmt *s = raw.statement(sql);
    Binder bind(s);
    if (filter.fromTime[0]) bind.text(filter.fromTime).text(filter.toTime);
    bind.text(filter.userName);
    return readAll<LogData>(s, count);
}

// The library's rows are raw SQLite's, the other way round.
bool sameRows(const std::vector<LogData> &lib, const LogData *raw, int32_t count) {
    if (lib.size() != static_cast<size_t>(count)) return false;
    for (size_t k = 0; k < lib.size(); ++k) {
        const LogData &r = raw[lib.size() - 1 - k];
        if (std::strcmp(lib[k].logTime, r.logTime) != 0 ||
            std::strcmp(lib[k].userName, r.userName) != 0 ||
            std::strcmp(lib[k].logContent, r.logContent) != 0)
            return false;
    }
    return true;
}

struct Listing {
    std::string what;
    LogData filter;
    const char *withIndex;     // raw SQLite's statement, the library's conditions
    const char *withoutIndex;  // the same without the user index; null: not measured
};

// One side's adds of log entries from `next` on, through the library or raw SQLite
// committing every 10 ms, on its own file.
class LogAdder {
  public:
    LogAdder(const std::string &path, bool library, int64_t next) : next_(next) {
        if (library)
            lib_ = std::make_unique<Library>(path);
        else {
            raw_ = std::make_unique<Raw>(path, Raw::Commit::Interval);
            insert_ = raw_->statement(Rows<LogData>::insert);
        }
    }
    double batch() {
        return addBatch(
            [this] {
                const LogData l = logEntry(next_++);
                if (lib_) {
                    kovi_SQLite_AddLogData(lib_->db(), &l);
                } else {
                    bindRecord(insert_, l);
                    raw_->write(insert_);
                }
            },
            [this] {
                if (lib_)
                    kovi_SQLite_EndTransaction(lib_->db());
                else
                    raw_->commitNow();
            });
    }

  private:
    std::unique_ptr<Library> lib_;
    std::unique_ptr<Raw> raw_;
    sqlite3_stmt *insert_ = nullptr;
    int64_t next_;
};

bool hasIndex(const std::string &path) {
    Raw raw(path, Raw::Commit::Each);
    return scalar(raw,
                  "SELECT count(*) FROM sqlite_master WHERE type='index' AND "
                  "name='drelm_log_userName'") == 1;
}

}  // namespace

void measureLog(int64_t entries, std::vector<Row> &rows, Table &addCosts, int64_t &faults) {
    const std::string libPath = scratchPath("log-view.db"), rawPath = scratchPath("log-raw.db");
    makeLibraryFile(libPath);
    {
        Raw raw(libPath, Raw::Commit::Never);
        raw.exec("PRAGMA cache_size=-262144");  // this connection only: a faster fill
        sqlite3_stmt *insert = raw.statement(Rows<LogData>::insert);
        for (int64_t i = 1; i <= entries; ++i) {
            const LogData l = logEntry(i);
            bindRecord(insert, l);
            raw.write(insert);
        }
    }
    // The library's file has the user index when its CreateTab makes it; raw SQLite's
    // copy has it in any case.
    const bool libIndexed = hasIndex(libPath);
    if (!libIndexed)
        std::printf(
            "the library's CreateTab made no user index: its log listings and adds go "
            "without one\n");
    copyFile(libPath, rawPath);
    {
        Raw raw(rawPath, Raw::Commit::Each);
        raw.exec(kMakeUserIndex);
    }

    LogData day = userFilter(kCommonUser);
    const int64_t dayStart = std::max<int64_t>(0, entries / 2 - kDaySeconds / 2);
    timeText(day.fromTime, sizeof day.fromTime, dayStart);
    timeText(day.toTime, sizeof day.toTime, dayStart + kDaySeconds + 1);
    const Listing listings[] = {
        {"one of five users", userFilter(kCommonUser),
         "SELECT * FROM log_tab WHERE userName=? ORDER BY id",
         "SELECT * FROM log_tab NOT INDEXED WHERE userName=? ORDER BY id"},
        {"a user of one entry in 1,000", userFilter(kRareUser),
         "SELECT * FROM log_tab WHERE userName=? ORDER BY id",
         "SELECT * FROM log_tab NOT INDEXED WHERE userName=? ORDER BY id"},
        {"one of five users within a day", day,
         "SELECT * FROM log_tab WHERE logTime>? AND logTime<? AND +userName=? ORDER BY id",
         nullptr},
    };
    {
        Library lib(libPath);
        Raw raw(rawPath, Raw::Commit::Each);
        for (const Listing &listing : listings) {
            int32_t found = 0;
            LogData *expected = rawListing(raw, listing.withIndex, listing.filter, found);
            if (!sameRows(libraryListing(lib.db(), listing.filter), expected, found)) ++faults;
            std::free(expected);
            const double libTime = timed([&] { libraryListing(lib.db(), listing.filter); });
            auto rawTime = [&](const char *sql) {
                return timed([&] {
                    int32_t count = 0;
                    std::free(rawListing(raw, sql, listing.filter, count));
                });
            };
            const std::string what =
                "log: " + listing.what + ", " + formatCount(found) + " entries, count then copy";
            rows.push_back(
                {what + " (raw: with the user index)", libTime, rawTime(listing.withIndex)});
            if (listing.withoutIndex)
                rows.push_back(
                    {"raw: the same without the user index", NAN, rawTime(listing.withoutIndex)});
        }
    }

    // Adds on the files with the user index and on copies without it, each side first
    // in turn; an index's cost is the median of the rounds' differences.
    const std::string libBare = scratchPath("log-view-bare.db"),
                      rawBare = scratchPath("log-raw-bare.db");
    for (const auto &[from, to] :
         {std::make_pair(libPath, libBare), std::make_pair(rawPath, rawBare)}) {
        copyFile(from, to);
        Raw raw(to, Raw::Commit::Each);
        raw.exec((std::string("DROP INDEX IF EXISTS ") + kUserIndex).c_str());
    }
    struct Side {
        std::string what;
        LogAdder adder;
        std::vector<double> times;
    };
    Side sides[] = {
        {"library, on the file its CreateTab made", LogAdder(libPath, true, entries + 1), {}},
        {"library, on a copy without the user index", LogAdder(libBare, true, entries + 1), {}},
        {"raw, with the user index", LogAdder(rawPath, false, entries + 1), {}},
        {"raw, without it", LogAdder(rawBare, false, entries + 1), {}},
    };
    constexpr int kSides = 4;
    for (int r = 0; r < kLogAddReps; ++r)
        for (int k = 0; k < kSides; ++k) {
            Side &side = sides[(k + r) % kSides];
            side.times.push_back(side.adder.batch());
        }
    for (int s = 0; s < kSides; s += 2) {
        std::vector<double> costs;
        for (int r = 0; r < kLogAddReps; ++r)
            costs.push_back(sides[s].times[r] - sides[s + 1].times[r]);
        for (int k = 0; k < 2; ++k) {
            const Side &side = sides[s + k];
            const double perAdd = median(side.times);
            addCosts.add({side.what, formatTime(perAdd), formatCount(std::llround(1 / perAdd)),
                          k ? "–" : formatTime(median(costs))});
            recordFigure("log add, " + formatCount(entries) + ": " + side.what + " (µs)",
                         perAdd * 1e6);
        }
    }
    for (const std::string *path : {&libPath, &rawPath, &libBare, &rawBare}) removeFile(*path);
}

}  // namespace perf
