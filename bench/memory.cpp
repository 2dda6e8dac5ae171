// The memory mode: what a handle keeps in memory, and what a long-lived handle's keyed
// calls cost, the library beside raw SQLite doing the same work in the same run, each
// measurement in a child process of its own.
//
// Count-then-copy: every alarm in handling state 0 (10^6 by default, --scales to choose)
// counted, then copied into an array of that many records that the caller allocates;
// raw SQLite steps the same query into an array of the same records. The peak
// resident memory of the child, and what stays resident once the array is released
// (the library keeps the rows it counted until the next query).
//
// Memory per handle: the growth of the resident set over 50 handles on one file,
// each after CreateTab, one add and one select (an alarm by gId, count-then-copy);
// raw SQLite: 50 connections running the CreateTab statements (all refused, as the
// library's are: the tables exist), the same insert and the same select.
//
// A long-lived handle: keyed selects (an alarm by gId, count-then-copy) on a handle
// that has made 5*10^5 adds and an explicit commit, on a fresh handle on the same file,
// and on the long-lived one right after a listing of one device's alarms; raw SQLite
// does the same, also with a page cache of 64 MB.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "fixture.h"
#include "harness.h"
#include "records.h"

namespace perf {

namespace {

constexpr int kHandles = 50;
constexpr int64_t kLongLifeAdds = 500000;
constexpr int64_t kLongLifeFile = 100000;  // the alarms the file holds before the adds
constexpr int kListings = 200;             // listings, each followed by one keyed select

int64_t residentKb() {
    long pages = 0, resident = 0;
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm) fail("cannot read /proc/self/statm");
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) fail("cannot read statm");
    std::fclose(statm);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// An order-dependent digest of records, for comparing the two sides' arrays.
uint64_t digest(const void *records, size_t bytes) {
    uint64_t h = 1469598103934665603ull;
    const unsigned char *p = static_cast<const unsigned char *>(records);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

int64_t scalar(const std::string &path, const char *sql) {
    Raw raw(path, Raw::Commit::Each);
    sqlite3_stmt *s = raw.statement(sql);
    const int64_t value = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_reset(s);
    return value;
}

const char kStateSql[] = "SELECT * FROM alarminfo_tab WHERE dealType=?";
const char kKeyedSql[] = "SELECT * FROM alarminfo_tab WHERE gId=? AND +dealType=?";
const char kDeviceSql[] = "SELECT * FROM alarminfo_tab WHERE devId=?";

// more[0]: resident after the array is released; more[1]: the digest's low 48 bits.
ChildResult countThenCopyChild(const std::string &path, int64_t expected, bool library) {
    return inChild([&](ChildResult &result) {
        Clock::time_point start = Clock::now();
        AlarmInfoData *rows = nullptr;
        int32_t n = 0;
        std::unique_ptr<Library> lib;
        std::unique_ptr<Raw> raw;
        if (library) {
            lib = std::make_unique<Library>(path);
            const AlarmInfoData filter{};  // dealType 0
            n = kovi_SQLite_SelectAlarmInfoData(lib->db(), &filter, 0, nullptr);
            if (n > 0) {
                rows = static_cast<AlarmInfoData *>(std::malloc(n * sizeof *rows));
                if (!rows) fail("out of memory");
                if (kovi_SQLite_SelectAlarmInfoData(lib->db(), &filter, n, rows) != 0)
                    ++result.faults;
            }
        } else {
            raw = std::make_unique<Raw>(path, Raw::Commit::Interval);
            sqlite3_stmt *s = raw->statement(kStateSql);
            sqlite3_bind_int(s, 1, 0);
            rows = readAll<AlarmInfoData>(s, n);
            raw->afterRead();
        }
        result.seconds = secondsSince(start);
        if (n != expected) ++result.faults;
        result.more[1] =
            static_cast<double>(digest(rows, static_cast<size_t>(n) * sizeof *rows) >> 16);
        std::free(rows);
        result.more[0] = static_cast<double>(residentKb());
    });
}

// The resident growth per handle (KiB) in more[0].
ChildResult handlesChild(const std::string &master, bool library) {
    return inChild([&](ChildResult &result) {
        std::string path = scratchPath(library ? "handles-lib.db" : "handles-raw.db");
        copyFile(master, path);
        std::vector<std::string> schema;
        {
            Raw reader(path, Raw::Commit::Each);
            sqlite3_stmt *s = reader.statement(
                "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid");
            while (sqlite3_step(s) == SQLITE_ROW)
                schema.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
            sqlite3_reset(s);
        }
        std::vector<std::unique_ptr<Library>> libs;
        std::vector<std::unique_ptr<Raw>> raws;
        const int64_t before = residentKb();
        for (int i = 0; i < kHandles; ++i) {
            AlarmInfoData alarm = makeAlarm(1000001 + i), filter{};
            alarmKey(filter.gId, sizeof filter.gId, 10 + i);
            filter.dealType = dealTypeOf(10 + i);
            int32_t count = 0;
            if (library) {
                libs.push_back(std::make_unique<Library>(path));
                DbContext *db = libs.back()->db();
                kovi_SQLite_CreateTab(db);
                if (kovi_SQLite_AddAlarmInfoData(db, &alarm) != 0) ++result.faults;
                count = kovi_SQLite_SelectAlarmInfoData(db, &filter, 0, nullptr);
                AlarmInfoData row;
                if (count == 1) kovi_SQLite_SelectAlarmInfoData(db, &filter, 1, &row);
            } else {
                raws.push_back(std::make_unique<Raw>(path, Raw::Commit::Each));
                Raw &raw = *raws.back();
                for (const std::string &sql : schema)
                    if (sqlite3_exec(raw.db(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
                        ++result.faults;  // the tables exist
                sqlite3_stmt *insert = raw.statement(Rows<AlarmInfoData>::insert);
                bindRecord(insert, alarm);
                raw.write(insert);
                sqlite3_stmt *select = raw.statement(kKeyedSql);
                sqlite3_bind_text(select, 1, filter.gId, -1, SQLITE_STATIC);
                sqlite3_bind_int(select, 2, filter.dealType);
                std::free(readAll<AlarmInfoData>(select, count));
            }
            if (count != 1) ++result.faults;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the workers commit
        result.more[0] = static_cast<double>(residentKb() - before) / kHandles;
        libs.clear();
        raws.clear();
        removeFile(path);
    });
}

// Alarm keys spread over 1..alarms, the same sequence on both sides.
class Keys {
  public:
    explicit Keys(int64_t alarms) : alarms_(alarms) {}
    int64_t next() { return (k_++ * 7919) % alarms_ + 1; }

  private:
    int64_t alarms_;
    int64_t k_ = 0;
};

// One side's keyed select, listing and adds.
struct Side {
    virtual ~Side() = default;
    virtual void add(int64_t i) = 0;
    virtual int32_t select(int64_t i) = 0;  // the rows found
    virtual int32_t listDevice(int device) = 0;
    virtual void commit() = 0;
};

struct LibrarySide : Side {
    explicit LibrarySide(const std::string &path) : lib(path) {}
    void add(int64_t i) override {
        const AlarmInfoData a = makeAlarm(i);
        kovi_SQLite_AddAlarmInfoData(lib.db(), &a);
    }
    int32_t select(int64_t i) override {
        AlarmInfoData filter{}, row;
        alarmKey(filter.gId, sizeof filter.gId, i);
        filter.dealType = dealTypeOf(i);
        int32_t n = kovi_SQLite_SelectAlarmInfoData(lib.db(), &filter, 0, nullptr);
        if (n == 1) kovi_SQLite_SelectAlarmInfoData(lib.db(), &filter, 1, &row);
        return n;
    }
    int32_t listDevice(int device) override {
        AlarmInfoData filter{}, *rows = nullptr;
        std::snprintf(filter.devId, sizeof filter.devId, "dev-%03d", device);
        int32_t n = 0;
        kovi_SQLite_SelectAlarmInfoDataSave(lib.db(), &filter, &n, &rows, 1, 0);
        if (n > 0) kovi_SQLite_FreeAlarmInfoDataSave(lib.db(), rows);
        return n;
    }
    void commit() override { kovi_SQLite_EndTransaction(lib.db()); }
    Library lib;
};

struct RawSide : Side {
    RawSide(const std::string &path, bool largeCache) : raw(path, Raw::Commit::Interval) {
        if (largeCache) raw.exec("PRAGMA cache_size=-65536");
    }
    void add(int64_t i) override {
        const AlarmInfoData a = makeAlarm(i);
        sqlite3_stmt *insert = raw.statement(Rows<AlarmInfoData>::insert);
        bindRecord(insert, a);
        raw.write(insert);
    }
    int32_t select(int64_t i) override {
        char gId[64];
        alarmKey(gId, sizeof gId, i);
        sqlite3_stmt *s = raw.statement(kKeyedSql);
        sqlite3_bind_text(s, 1, gId, -1, SQLITE_STATIC);
        sqlite3_bind_int(s, 2, dealTypeOf(i));
        int32_t n = 0;
        std::free(readAll<AlarmInfoData>(s, n));
        raw.afterRead();
        return n;
    }
    int32_t listDevice(int device) override {
        char devId[32];
        std::snprintf(devId, sizeof devId, "dev-%03d", device);
        sqlite3_stmt *s = raw.statement(kDeviceSql);
        sqlite3_bind_text(s, 1, devId, -1, SQLITE_STATIC);
        int32_t n = 0;
        std::free(readAll<AlarmInfoData>(s, n));
        raw.afterRead();
        return n;
    }
    void commit() override { raw.commitNow(); }
    Raw raw;
};

// The sides of the long-lived handle's figures: the library, raw SQLite, and raw SQLite
// with a page cache of 64 MB (SQLite's default is 2 MB).
enum SideKind { kLibrary, kRaw, kRawLargeCache, kSideKinds };

std::unique_ptr<Side> makeSide(const std::string &path, int kind) {
    if (kind == kLibrary) return std::make_unique<LibrarySide>(path);
    return std::make_unique<RawSide>(path, kind == kRawLargeCache);
}

// The mean time of keyed selects over `seconds`.
double keyedSelects(Side &side, Keys &keys, double seconds, int64_t &faults) {
    int64_t calls = 0;
    Clock::time_point start = Clock::now();
    do {
        for (int k = 0; k < 100; ++k, ++calls)
            if (side.select(keys.next()) != 1) ++faults;
    } while (secondsSince(start) < seconds);
    return secondsSince(start) / static_cast<double>(calls);
}

// seconds: the long-lived handle; more[0]: a fresh handle; more[1]: the long-lived one
// right after one device's listing (median).
ChildResult longLifeChild(const std::string &master, int kind) {
    return inChild([&](ChildResult &result) {
        std::string path = scratchPath(kind == kLibrary ? "long-lib.db" : "long-raw.db");
        copyFile(master, path);
        const int64_t alarms = kLongLifeFile + kLongLifeAdds;
        {
            std::unique_ptr<Side> lived = makeSide(path, kind);
            for (int64_t i = kLongLifeFile + 1; i <= alarms; ++i) lived->add(i);
            lived->commit();
            Keys keys(alarms);
            result.seconds = keyedSelects(*lived, keys, 1.0, result.faults);
            {
                std::unique_ptr<Side> fresh = makeSide(path, kind);
                Keys same(alarms);
                result.more[0] = keyedSelects(*fresh, same, 1.0, result.faults);
            }
            std::vector<double> after;
            for (int l = 0; l < kListings; ++l) {
                const int device = l % 40;
                if (lived->listDevice(device) <= 0) ++result.faults;
                Clock::time_point start = Clock::now();
                if (lived->select(keys.next()) != 1) ++result.faults;
                after.push_back(secondsSince(start));
            }
            result.more[1] = median(after);
        }
        removeFile(path);
    });
}

}  // namespace

void runMemory(const Options &options) {
    const int repetitions = options.repetitions ? options.repetitions : 3;
    const int64_t copied = options.scales.empty() ? 1000000 : options.scales.back();
    std::printf(
        "== memory: peak and kept resident memory of a count-then-copy, resident memory per "
        "handle, and keyed selects on a long-lived handle; the library beside raw SQLite, each "
        "in a child process of its own, %d repetitions (peaks: the largest; times: the "
        "median)\n",
        repetitions);
    Clock::time_point started = Clock::now();
    checkBuilderAndPrintFloor();

    // Three alarms in four are in state 0.
    const int64_t alarms = (copied * 4 + 2) / 3;
    FamilyFiles files = buildFamilies(Sizes{0, alarms, 0, 0}, "memory");
    const int64_t expected =
        scalar(files.alarms, "SELECT count(*) FROM alarminfo_tab WHERE dealType=0");
    {
        std::vector<double> times[2];
        int64_t peak[2] = {}, kept[2] = {}, faults = 0;
        double digests[2] = {};
        for (int r = 0; r < repetitions; ++r)
            for (int k = 0; k < 2; ++k) {
                const int side = (k + r) % 2;  // 0: the library
                ChildResult c = countThenCopyChild(files.alarms, expected, side == 0);
                times[side].push_back(c.seconds);
                peak[side] = std::max(peak[side], c.peakKb);
                kept[side] = std::max(kept[side], static_cast<int64_t>(c.more[0]));
                faults += c.faults;
                if (r > 0 && c.more[1] != digests[side]) ++faults;
                digests[side] = c.more[1];
            }
        if (digests[0] != digests[1]) ++faults;
        std::printf("\n-- count-then-copy of the %s alarms in one handling state\n",
                    formatCount(expected).c_str());
        Table table(
            {"side", "count and copy", "peak", "resident once the array is freed", "results"});
        const char *names[2] = {"lib", "raw"};
        for (int side = 0; side < 2; ++side)
            table.add({names[side], formatTime(median(times[side])), formatMb(peak[side]),
                       formatMb(kept[side]),
                       faults ? std::to_string(faults) + " wrong" : "as expected (same records)"});
        table.print();
        const double ratio = static_cast<double>(peak[0]) / static_cast<double>(peak[1]);
        std::printf(
            "lib/raw peak: %s (target <= 1.05); kept by the library: %.0f bytes a row\n",
            formatRatio(ratio).c_str(),
            static_cast<double>(kept[0] - kept[1]) * 1024.0 / static_cast<double>(expected));
        recordFigure("memory: count-then-copy peak, lib/raw", ratio);
        recordFigure("memory: count-then-copy, lib MB", static_cast<double>(peak[0]) / 1024.0);
    }
    removeFile(files.alarms);

    FamilyFiles small = buildFamilies(Sizes{0, 1000, 0, 0}, "memory-handles");
    {
        std::vector<double> growth[2];
        int64_t faults = 0;
        for (int r = 0; r < repetitions; ++r)
            for (int k = 0; k < 2; ++k) {
                const int side = (k + r) % 2;
                ChildResult c = handlesChild(small.alarms, side == 0);
                growth[side].push_back(c.more[0]);
                faults += c.faults;
            }
        const double lib = median(growth[0]), raw = median(growth[1]);
        std::printf(
            "\n-- resident memory per handle: growth over %d handles, each after CreateTab, one "
            "add "
            "and one select\n   lib %.0f KiB, raw %.0f KiB, lib/raw %s (target <= 1.30); %s\n",
            kHandles, lib, raw, formatRatio(lib / raw).c_str(),
            faults ? (std::to_string(faults) + " wrong").c_str() : "as expected");
        recordFigure("memory: resident per handle, lib KiB", lib);
        recordFigure("memory: resident per handle, raw KiB", raw);
    }
    removeFile(small.alarms);

    FamilyFiles longLife = buildFamilies(Sizes{0, kLongLifeFile, 0, 0}, "memory-long");
    {
        std::vector<double> figures[kSideKinds][3];
        int64_t faults = 0;
        for (int r = 0; r < repetitions; ++r)
            for (int k = 0; k < kSideKinds; ++k) {
                const int kind = (k + r) % kSideKinds;
                ChildResult c = longLifeChild(longLife.alarms, kind);
                figures[kind][0].push_back(c.seconds);
                figures[kind][1].push_back(c.more[0]);
                figures[kind][2].push_back(c.more[1]);
                faults += c.faults;
            }
        std::printf(
            "\n-- keyed select (an alarm by gId, count-then-copy) over %s alarms, on a handle that "
            "made %s adds and an explicit commit, on a fresh one, and on the first right after one "
            "device's listing\n",
            formatCount(kLongLifeFile + kLongLifeAdds).c_str(), formatCount(kLongLifeAdds).c_str());
        Table table({"side", "long-lived", "fresh", "after a listing", "results"});
        const char *names[kSideKinds] = {"lib", "raw", "raw, 64 MB page cache"};
        for (int kind = 0; kind < kSideKinds; ++kind)
            table.add({names[kind], formatTime(median(figures[kind][0])),
                       formatTime(median(figures[kind][1])), formatTime(median(figures[kind][2])),
                       faults ? std::to_string(faults) + " wrong" : "as expected"});
        table.print();
        const double lived = median(figures[kLibrary][0]), fresh = median(figures[kLibrary][1]);
        std::printf("lib long-lived/fresh: %s; lib/raw long-lived %s, after a listing %s\n",
                    formatRatio(lived / fresh).c_str(),
                    formatRatio(lived / median(figures[kRaw][0])).c_str(),
                    formatRatio(median(figures[kLibrary][2]) / median(figures[kRaw][2])).c_str());
        recordFigure("memory: keyed select, long-lived lib (us)", 1e6 * lived);
        recordFigure("memory: keyed select, fresh lib (us)", 1e6 * fresh);
        recordFigure("memory: keyed select after a listing, lib (us)",
                     1e6 * median(figures[kLibrary][2]));
    }
    removeFile(longLife.alarms);
    std::printf("memory mode took %.0f s\n\n", secondsSince(started));
}

}  // namespace perf
