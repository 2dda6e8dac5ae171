// drelm_list_view: the alarm list view at 10^5 and 10^6 alarms, half of them in the
// listed handling state, each figure beside raw SQLite doing the same work in the same
// run and, at 10^6, the figure the library aims at. This part reads: a refresh (count
// the listed state, read its last page) when nothing changed, after this handle's add
// (before and after the worker commits it) and after another connection's commit, every
// page checked against OFFSET's; one device's alarms and a device channel's page 1. The
// writes are measured in list_view_writes.cpp, the log view in list_view_log.cpp.
#include "list_view.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "records.h"

namespace perf {

namespace {

constexpr int32_t kPageRows = 50;
constexpr int kDevices = 500;

}  // namespace

AlarmInfoData listAlarm(int64_t i, int32_t state) {
    AlarmInfoData a = makeAlarm(i);
    std::snprintf(a.devId, sizeof a.devId, "dev-%03d", static_cast<int>(i % kDevices));
    a.devChanNo = 1 + static_cast<int>(i / kDevices % 4);
    a.dealType = state;
    return a;
}

int64_t scalar(Raw &raw, const char *sql, int64_t bound) {
    sqlite3_stmt *s = raw.statement(sql);
    if (bound >= 0) sqlite3_bind_int64(s, 1, bound);
    const int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_reset(s);
    return v;
}

bool committed(int fd, uint32_t before, const std::string &journal) {
    return changeCounter(fd) != before && access(journal.c_str(), F_OK) != 0;
}

namespace {

// One refresh of the list view as a client makes it; the page's keys are kept.
struct Refresh {
    int32_t count = 0, page = 0;
    std::vector<std::string> gIds;
};

Refresh refresh(DbContext *h) {
    Refresh r;
    AlarmInfoData filter{};
    filter.dealType = kListed;
    kovi_SQLite_GetAlarmCount(h, &filter, &r.count);
    r.page = std::max(1, (r.count + kPageRows - 1) / kPageRows);
    int32_t rows = 0;
    AlarmInfoData *page = nullptr;
    kovi_SQLite_SelectAlarmInfoDataShowSave(h, r.page, kListed, &rows, &page);
    for (int32_t i = 0; i < rows; ++i) r.gIds.emplace_back(page[i].gId);
    if (rows > 0) kovi_SQLite_FreeAlarmInfoDataSave(h, page);
    return r;
}

// The list view's file, the library's handle on it and raw SQLite's connections.
struct View {
    std::string path, journal;
    int fd = -1;
    Library *lib = nullptr;
    Raw *reader = nullptr;  // raw SQLite's reads and the checks
    int64_t next = 0;       // the number of the next alarm added
    int checked = 0, wrong = 0;

    // The page equals OFFSET's page of COUNT(*) rows, once what the handle wrote is
    // committed.
    void check(const Refresh &r) {
        kovi_SQLite_EndTransaction(lib->db());
        const int64_t n =
            scalar(*reader, "SELECT count(*) FROM alarminfo_tab WHERE dealType=?", kListed);
        sqlite3_stmt *s = reader->statement(
            "SELECT gId FROM alarminfo_tab WHERE dealType=1 ORDER BY id LIMIT 50 OFFSET ?");
        sqlite3_bind_int64(s, 1, (std::max<int64_t>(1, (n + 49) / 50) - 1) * kPageRows);
        std::vector<std::string> expected;
        while (sqlite3_step(s) == SQLITE_ROW)
            expected.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        sqlite3_reset(s);
        ++checked;
        if (n != r.count || expected != r.gIds) ++wrong;
    }

    void add() {
        const AlarmInfoData a = listAlarm(next++, kListed);
        kovi_SQLite_AddAlarmInfoData(lib->db(), &a);
    }

    // The median refresh after `before` each time (which gives the file's change counter
    // as it leaves it); a refresh during which a commit ended is taken again, up to 4 times.
    template <class Before>
    double refreshes(Before &&before) {
        std::vector<double> times;
        for (int r = 0; r < kReps; ++r) {
            for (int attempt = 0; attempt < 5; ++attempt) {
                const uint32_t counter = before();
                const Clock::time_point start = Clock::now();
                const Refresh got = refresh(lib->db());
                const double took = secondsSince(start);
                if (counter != changeCounter(fd) && attempt < 4) continue;
                times.push_back(took);
                check(got);
                break;
            }
        }
        return median(times);
    }
};

double rawRows(Raw &raw, const char *sql, std::initializer_list<int64_t> ints, const char *text,
               int32_t &rows) {
    return timed([&] {
        sqlite3_stmt *s = raw.statement(sql);
        int k = 1;
        if (text) sqlite3_bind_text(s, k++, text, -1, SQLITE_STATIC);
        for (int64_t v : ints) sqlite3_bind_int64(s, k++, v);
        std::free(readAll<AlarmInfoData>(s, rows));
    });
}

// Prints the rows, and records each row's figures named after `alarms`.
void print(const std::vector<Row> &rows, bool targets, int64_t alarms) {
    std::vector<std::string> header{"", "lib", "raw", "lib/raw"};
    if (targets) header.insert(header.end(), {"target", "met"});
    Table table(header);
    for (const Row &row : rows) {
        const double ratio = std::isnan(row.ratio) ? row.lib / row.raw : row.ratio;
        std::string target, met;
        if (targets && !std::isnan(row.target)) {
            target = "≤ " +
                     (row.ratioTarget ? formatRatio(row.target) + "× raw" : formatTime(row.target));
            met = (row.ratioTarget ? ratio : row.lib) <= row.target ? "met" : "NOT MET";
        }
        std::vector<std::string> cells{row.what, formatTime(row.lib), formatTime(row.raw),
                                       formatRatio(ratio)};
        if (targets) cells.insert(cells.end(), {target, met});
        table.add(cells);
        const std::string figure = "list view, " + formatCount(alarms) + ": " + row.what;
        if (!std::isnan(row.lib)) recordFigure(figure + ", lib (ms)", row.lib * 1e3);
        if (!std::isnan(ratio)) recordFigure(figure + ", lib/raw", ratio);
    }
    table.print();
}

void run(int64_t alarms) {
    const Clock::time_point started = Clock::now();
    std::printf("== %s alarms, %s in the listed state\n", formatCount(alarms).c_str(),
                formatCount(alarms / 2).c_str());
    View v;
    v.path = scratchPath("list-view.db");
    v.journal = v.path + "-journal";
    const std::string rawPath = scratchPath("list-view-raw.db");
    makeLibraryFile(v.path);
    {
        Raw raw(v.path, Raw::Commit::Never);
        raw.exec("PRAGMA cache_size=-262144");  // this connection only: a faster fill
        sqlite3_stmt *insert = raw.statement(Rows<AlarmInfoData>::insert);
        for (int64_t i = 1; i <= alarms; ++i) {
            const AlarmInfoData a = listAlarm(i, static_cast<int32_t>(i % 2));
            bindRecord(insert, a);
            raw.write(insert);
        }
    }
    copyFile(v.path, rawPath);
    v.next = alarms + 1;
    v.fd = open(v.path.c_str(), O_RDONLY);
    auto library = std::make_unique<Library>(v.path);
    auto rawReader = std::make_unique<Raw>(v.path, Raw::Commit::Each);
    auto rawOther = std::make_unique<Raw>(v.path, Raw::Commit::Each);
    Library &lib = *library;
    Raw &reader = *rawReader, &other = *rawOther;
    v.lib = &lib;
    v.reader = &reader;
    std::vector<Row> rows;
    refresh(lib.db());

    // The list view.
    int32_t got = 0;
    const double rawNewest =
        rawRows(reader, "SELECT * FROM alarminfo_tab ORDER BY id DESC LIMIT 50", {}, nullptr, got);
    const double rawCountPage = timed([&] {
        const int64_t n =
            scalar(reader, "SELECT count(*) FROM alarminfo_tab WHERE dealType=?", kListed);
        sqlite3_stmt *s = reader.statement(
            "SELECT * FROM alarminfo_tab WHERE dealType=? ORDER BY id LIMIT 50 OFFSET ?");
        sqlite3_bind_int64(s, 1, kListed);
        sqlite3_bind_int64(s, 2, (std::max<int64_t>(1, (n + 49) / 50) - 1) * kPageRows);
        std::free(readAll<AlarmInfoData>(s, got));
    });
    const double quiet = v.refreshes([&] { return changeCounter(v.fd); });
    const double own = v.refreshes([&] {
        const uint32_t counter = changeCounter(v.fd);
        v.add();
        return counter;
    });
    const double ownCommitted = v.refreshes([&] {
        const uint32_t counter = changeCounter(v.fd);
        v.add();
        const int64_t start = nowNs();
        while (!committed(v.fd, counter, v.journal) && nowNs() - start < 2000000000)
            sleepNs(100000);
        return changeCounter(v.fd);
    });
    sqlite3_stmt *otherInsert = other.statement(Rows<AlarmInfoData>::insert);
    const double others = v.refreshes([&] {
        const AlarmInfoData a = listAlarm(v.next++, kListed);
        bindRecord(otherInsert, a);
        other.write(otherInsert);
        return changeCounter(v.fd);
    });
    // What one count through the state's index costs raw SQLite once another connection
    // committed: the least a refresh then has to do.
    std::vector<double> counts;
    for (int r = 0; r < kReps; ++r) {
        const AlarmInfoData a = listAlarm(v.next++, kListed);
        bindRecord(otherInsert, a);
        other.write(otherInsert);
        const Clock::time_point start = Clock::now();
        scalar(reader, "SELECT count(*) FROM alarminfo_tab WHERE dealType=?", kListed);
        counts.push_back(secondsSince(start));
    }
    rows.push_back(
        {"refresh, nothing changed (raw: indexed count + OFFSET page)", quiet, rawCountPage, 1e-3});
    rows.push_back({"refresh after this handle's add, before its commit", own, rawCountPage, 2e-3});
    rows.push_back({"refresh after this handle's add, once the worker committed it", ownCommitted,
                    rawCountPage, 2e-3});
    rows.push_back({"refresh after another connection's commit", others, rawCountPage, 30e-3});
    rows.push_back(
        {"raw: the state's count through its index, after another's commit", NAN, median(counts)});
    rows.push_back({"raw: the newest 50 by ORDER BY id DESC LIMIT 50", NAN, rawNewest});

    // One device: all its alarms in one state, a quarter of them on each channel.
    AlarmInfoData device{};
    std::snprintf(device.devId, sizeof device.devId, "dev-008");
    int32_t deviceRows = 0, rawDeviceRows = 0, chanRows = 0, rawChanRows = 0;
    const double deviceList = timed([&] {
        deviceRows = kovi_SQLite_SelectAlarmInfoData(lib.db(), &device, 0, nullptr);
        std::vector<AlarmInfoData> copy(static_cast<size_t>(std::max(deviceRows, 1)));
        kovi_SQLite_SelectAlarmInfoData(lib.db(), &device, deviceRows, copy.data());
    });
    const double rawDevice =
        rawRows(reader, "SELECT * FROM alarminfo_tab WHERE devId=? AND +dealType=? ORDER BY id",
                {0}, device.devId, rawDeviceRows);
    AlarmInfoData chan = listAlarm(8, 0);
    std::vector<std::string> libChan, rawChan;
    const double chanPage = timed([&] {
        AlarmInfoData *page = nullptr;
        kovi_SQLite_SelectAlarmInfoDataChanShowSave(lib.db(), 1, &chan, &chanRows, &page);
        libChan.clear();
        for (int32_t i = 0; i < chanRows; ++i) libChan.emplace_back(page[i].gId);
        if (chanRows > 0) kovi_SQLite_FreeAlarmInfoDataSave(lib.db(), page);
    });
    const double rawChanPage =
        rawRows(reader,
                "SELECT * FROM alarminfo_tab WHERE devId=? AND devChanNo=? "
                "AND alarmType=? AND +dealType=? ORDER BY id LIMIT 50",
                {chan.devChanNo, chan.alarmType, 0}, chan.devId, rawChanRows);
    {
        sqlite3_stmt *s = reader.statement(
            "SELECT gId FROM alarminfo_tab WHERE devId=? AND devChanNo=? AND alarmType=? AND "
            "dealType=0 ORDER BY id LIMIT 50");
        sqlite3_bind_text(s, 1, chan.devId, -1, SQLITE_STATIC);
        sqlite3_bind_int(s, 2, chan.devChanNo);
        sqlite3_bind_int(s, 3, chan.alarmType);
        while (sqlite3_step(s) == SQLITE_ROW)
            rawChan.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        sqlite3_reset(s);
    }
    rows.push_back({"one device's " + formatCount(deviceRows) + " alarms, count then copy",
                    deviceList, rawDevice, 10e-3});
    rows.push_back({"page 1 of one device channel", chanPage, rawChanPage, 1e-3});

    Table indexCosts({"raw add, the file's indexes", "per add", "the missing indexes' cost"});
    int64_t faults = 0;
    measureWrites(lib.db(), v.path, rawPath, alarms, v.next, rows, indexCosts, faults);
    Table logAdds({"log add, " + formatCount(alarms) + " entries", "per add", "adds/s",
                   "the user index's cost"});
    int64_t logFaults = 0;
    measureLog(alarms, rows, logAdds, logFaults);
    print(rows, alarms >= 1000000, alarms);
    indexCosts.print();
    logAdds.print();
    std::printf("pages: %d refreshes checked, %s\n", v.checked,
                v.wrong ? ("FAULT: " + std::to_string(v.wrong) +
                           " differ from OFFSET's page of COUNT(*) rows")
                              .c_str()
                        : "each page equal to OFFSET's of COUNT(*) rows");
    const bool listings = deviceRows == rawDeviceRows && libChan == rawChan;
    if (!listings) std::printf("FAULT: the device listings differ from raw SQLite's\n");
    if (faults) std::printf("FAULT: CreateTab did not make the library's indexes\n");
    if (logFaults)
        std::printf("FAULT: %lld log listings differ from raw SQLite's\n",
                    static_cast<long long>(logFaults));
    std::printf("results: %s\n",
                v.wrong || faults || logFaults || !listings ? "FAULTS" : "as expected");
    close(v.fd);
    library.reset();
    rawReader.reset();
    rawOther.reset();
    removeFile(v.path);
    removeFile(rawPath);
    std::printf("%s alarms took %.0f s\n\n", formatCount(alarms).c_str(), secondsSince(started));
}

}  // namespace
}  // namespace perf

// drelm_list_view [dir [alarms ...]]: the files go into a directory made in `dir` (/tmp
// by default); the scales are 10^5 and 10^6 alarms unless given.
int main(int argc, char **argv) {
    char *dir = realpath(argc > 1 ? argv[1] : "/tmp", nullptr);
    if (!dir) perf::fail("no such directory");
    perf::setScratchParent(dir);
    std::free(dir);
    std::vector<int64_t> scales;
    for (int i = 2; i < argc; ++i) scales.push_back(std::atoll(argv[i]));
    if (scales.empty()) scales = {100000, 1000000};
    for (int64_t alarms : scales) perf::run(alarms);
    return 0;
}
