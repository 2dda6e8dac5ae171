// The workloads of the calls and scale modes.
#include "workloads.h"

#include <cstring>
#include <memory>
#include <numeric>

#include "records.h"

namespace perf {

namespace {

// Distinct indexes in [0, size), spread over the range: k * stride + start modulo size
// with a stride prime to size; after `size` calls they repeat.
class Spread {
  public:
    // A size of zero or less becomes 1, so next() never divides by zero and then returns 0 each
    // time. Callers must therefore rule out an empty range themselves, which the workloads do by
    // setting maxCalls to 0.
    explicit Spread(int64_t size) : size_(size > 0 ? size : 1) {
        // The stride stays odd while the loop steps by 2, and the loop ends at the first value
        // that shares no factor with the size. For size 7919 the first try fails and 7921 is
        // taken. Without a common factor, k * stride visits every residue once before it repeats.
        stride_ = 7919;
        while (std::gcd(stride_, size_) != 1) stride_ += 2;
    }
    // With size 10 the start is 3 and the stride 7919, so the calls give 3, 2, 1, 0, 9 and so on.
    // Nothing here is random: two objects of the same size give the same sequence, which is how
    // the library side and the raw side meet the same keys.
    int64_t next() { return (k_++ * stride_ + size_ / 3) % size_; }

  private:
    int64_t size_;
    int64_t stride_;
    int64_t k_ = 0;
};

// The alarms of one class: numbers c, c + 8, c + 16, ... up to the table's size. Each
// workload that changes alarms, or depends on an alarm's state, draws from a class of
// its own, so that no workload meets another's changes.
class AlarmKeys {
  public:
    // The spread runs over positions within the class, not over alarm numbers. An empty class
    // still yields a Spread of size 1, so next() would return cls, a number beyond the table.
    AlarmKeys(int64_t alarms, int64_t cls) : cls_(cls), spread_(count(alarms, cls)) {}
    // For 20 alarms and class 3 this is (20 - 3) / 8 + 1 = 3, the numbers 3, 11 and 19. The test
    // for alarms below cls is needed because the division truncates toward zero and would
    // otherwise report one alarm.
    static int64_t count(int64_t alarms, int64_t cls) {
        return alarms >= cls ? (alarms - cls) / 8 + 1 : 0;
    }
    int64_t next() { return spread_.next() * 8 + cls_; }

  private:
    int64_t cls_;
    Spread spread_;
};

// Classes of alarm numbers (1..8); alarms of classes 3 and 7 are in handling state 1,
// the others in state 0.
constexpr int64_t kUpdated = 1, kDeleted = 2, kSelected = 3, kSelectedAny = 4;

// With 7 alarms, numbers 3 and 7 are in state 1: (7 + 1) / 4 = 2, which leaves 5. The counting and
// paging workloads take their expected results from this, so it has to agree with the states the
// file's rows are given.
int64_t inState0(int64_t alarms) {
    return alarms - (alarms + 1) / 4;  // numbers i with i % 4 == 3 are in state 1
}

// The device whose alarms the filtered scan reads: every alarm of it is in state 0.
constexpr int kScannedDevice = 6;
// Counts the numbers 6, 46, 86 and so on: 100 alarms give 94 / 40 + 1 = 3. As 40 is a multiple of
// 8, they all fall in class 6, which neither the updates nor the deletes draw from.
int64_t alarmsOfDevice(int64_t alarms) {
    return alarms >= kScannedDevice ? (alarms - kScannedDevice) / 40 + 1 : 0;
}

// Takes over the array and releases it with std::free, whether or not the count matches. A null
// array is fine, and the caller must not use the rows afterwards.
template <class Record>
void expectRows(Record *array, int32_t count, int64_t expected, int64_t &faults) {
    if (count != expected) ++faults;
    std::free(array);
}

// The record an update that handles an alarm carries: remark and state only.
AlarmInfoData handling() {
    // Value initialisation leaves every field but the two set below zero or empty. Both sides of
    // the update build this record inside the call, so its cost falls on both.
    AlarmInfoData rec{};
    std::snprintf(rec.remark, sizeof rec.remark, "confirmed by the operator on duty");
    rec.dealType = 2;
    return rec;
}

// A log range that holds entries 100w+1 .. 100w+100 (both bounds are excluded).
void logWindow(int64_t w, char *from, char *to, size_t size) {
    // Window 0 has the bounds 0 and 101 and holds entries 1 to 100; window 1 has 100 and 201 and
    // holds 101 to 200. Neighbouring windows share no entry, so deleting one leaves the others
    // complete. Both buffers must hold at least `size` bytes.
    timeText(from, size, 100 * w);
    timeText(to, size, 100 * w + 101);
}

// Leaves both sides unset and maxCalls unlimited. Each builder below fills in library and raw, and
// lowers maxCalls where the file can run out of keys, pages or ranges.
Workload workload(const char *name, Group group, FileKind file, bool modifies) {
    Workload w;
    w.name = name;
    w.group = group;
    w.file = file;
    w.modifies = modifies;
    return w;
}

template <class Make>
Workload add(const char *name, FileKind file, int64_t first, Make make) {
    using Record = decltype(make(0));
    Workload w = workload(name, Group::Add, file, true);
    // The outer function does the setup and returns the call to be repeated. The counter sits
    // behind a shared pointer because std::function copies its target: copies of the call then go
    // on counting together instead of adding the same number twice. The call keeps a reference to
    // `faults`, which must outlive it.
    w.library = [first, make](Library &lib, int64_t &faults) -> Call {
        auto next = std::make_shared<int64_t>(first);
        return [db = lib.db(), next, make, &faults] {
            if (libraryAdd(db, make((*next)++)) != 0) ++faults;
        };
    };
    // Starts a counter of its own at the same first number, so both sides add equal records. The
    // statement is obtained once during setup, and only making, binding and writing the record are
    // repeated.
    w.raw = [first, make](Raw &raw, int64_t &) -> Call {
        auto next = std::make_shared<int64_t>(first);
        sqlite3_stmt *insert = raw.statement(Rows<Record>::insert);
        return [&raw, insert, next, make] {
            const Record record = make((*next)++);  // bound without a copy: kept until run
            bindRecord(insert, record);
            raw.write(insert);
        };
    };
    return w;
}

// A keyed select of a child table by the alarm's gId: two rows per alarm.
template <class Record, class LibrarySelect>
Workload childSelect(const char *name, const Sizes &sizes, const char *sql, LibrarySelect select) {
    Workload w = workload(name, Group::Keyed, FileKind::Children, false);
    // The table holds two rows per alarm, so 10 rows mean 5 alarms. Spread gives 0 to 4, and the +
    // 1 at each key turns that into alarm numbers 1 to 5. The workload only reads, so it needs no
    // class of its own.
    const int64_t alarms = sizes.children / 2;
    w.library = [alarms, select](Library &lib, int64_t &faults) -> Call {
        auto keys = std::make_shared<Spread>(alarms);
        return [db = lib.db(), keys, select, &faults] {
            Record filter{};
            alarmKey(filter.gId, sizeof filter.gId, keys->next() + 1);
            if (select(db, filter) != 2) ++faults;
        };
    };
    w.raw = [alarms, sql](Raw &raw, int64_t &faults) -> Call {
        auto keys = std::make_shared<Spread>(alarms);
        sqlite3_stmt *s = raw.statement(sql);
        return [&raw, s, keys, &faults] {
            char gId[64];
            alarmKey(gId, sizeof gId, keys->next() + 1);
            // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, so gId has
            // to stay alive until readAll has stepped through the rows. The next call binds its
            // own buffer before the statement runs again.
            sqlite3_bind_text(s, 1, gId, -1, SQLITE_STATIC);
            int32_t count = 0;
            Record *rows = readAll<Record>(s, count);
            expectRows(rows, count, 2, faults);
            raw.afterRead();
        };
    };
    // Without this an empty table would still be asked for alarm 1, and every call would count a
    // fault.
    if (alarms <= 0) w.maxCalls = 0;
    return w;
}

// A count-then-copy through the library: the count, an array of that many records
// and the copy, as a caller writes it; the number of rows.
template <class Record, class Select>
int32_t countThenCopy(Select select) {
    // The first call passes no array and only asks for the number of rows. Zero and negative
    // results are returned at once, so a failure reaches the caller as a count that differs from
    // the expected one. Allocating and clearing the vector is part of the measured work.
    int32_t n = select(0, nullptr);
    if (n <= 0) return n;
    std::vector<Record> rows(static_cast<size_t>(n));
    select(n, rows.data());
    return n;
}

// A page of the alarms in handling state 0 through the library; its row count.
int32_t libraryPage(DbContext *db, int32_t page) {
    // The library allocates the page and gets it back through its own free function, and only when
    // rows were reported. If the call leaves count alone, the result is 0, which the caller counts
    // as a fault because it expects 50.
    AlarmInfoData *rows = nullptr;
    int32_t count = 0;
    kovi_SQLite_SelectAlarmInfoDataShowSave(db, page, 0, &count, &rows);
    if (count > 0) kovi_SQLite_FreeAlarmInfoDataSave(db, rows);
    return count;
}

// In the two-value form of LIMIT the first parameter is the offset and the second the number of
// rows. The bare `id` is a truth test that keeps rows whose id is neither NULL nor 0.
const char kPageSql[] = "SELECT * from alarminfo_tab where dealType = ? and id limit ?, ?";

int32_t rawPage(Raw &raw, int32_t page) {
    sqlite3_stmt *s = raw.statement(kPageSql);
    sqlite3_bind_int(s, 1, 0);
    // Page 1 starts at offset 0 and page 1000 at 49,950. The page is widened before the
    // multiplication, so a large page number cannot overflow 32 bits. SQLite has to step over the
    // skipped rows, which makes deep pages dearer on this side.
    sqlite3_bind_int64(s, 2, (static_cast<int64_t>(page) - 1) * 50);
    sqlite3_bind_int(s, 3, 50);
    int32_t count = 0;
    std::free(readAll<AlarmInfoData>(s, count));
    raw.afterRead();
    return count;
}

// How a workload asks for pages of the alarms in state 0.
enum class Paging {
    Same,        // always `page`: a view refreshing the page it shows
    InOrder,     // from `page` on, one after the other, after paging in order from page 1
                 // (untimed)
    AfterFirst,  // page 1 and then `page`, both in each call: a jump from the first page
};

Workload pages(const char *name, int32_t page, Paging paging, int64_t alarms) {
    Workload w = workload(name, Group::Page, FileKind::Alarms, false);
    // Only full pages count, since each call insists on exactly 50 rows. With 100,000 alarms,
    // 75,000 are in state 0, which makes 1,500 pages.
    const int64_t lastPage = inState0(alarms) / 50;
    // Paging in order uses up one page per call: from page 1000 of 1,500 that allows 501 calls.
    // The other two modes ask for the same pages again and have no limit. If the file ends before
    // `page`, no call is possible.
    w.maxCalls = lastPage < page ? 0 : paging == Paging::InOrder ? lastPage - page + 1 : INT64_MAX;
    // Each call is the same for both sides; only the library can remember where a
    // page ended.
    auto calls = [page, paging](auto &&pageOf, int64_t &faults) -> Call {
        // Only in-order paging advances this number; the other modes keep reading the starting
        // page from it.
        auto next = std::make_shared<int32_t>(page);
        return [pageOf, next, paging, &faults] {
            if (paging == Paging::AfterFirst && pageOf(1) != 50) ++faults;
            if (pageOf(paging == Paging::InOrder ? (*next)++ : *next) != 50) ++faults;
        };
    };
    // For in-order paging the library first walks pages 1 to page - 1 during setup, so the first
    // timed call continues directly from the page before it. A short page on the way counts as a
    // fault too.
    w.library = [page, paging, calls](Library &lib, int64_t &faults) -> Call {
        if (paging == Paging::InOrder)
            for (int32_t p = 1; p < page; ++p)
                if (libraryPage(lib.db(), p) != 50) ++faults;
        return calls([db = lib.db()](int32_t p) { return libraryPage(db, p); }, faults);
    };
    // Raw SQLite needs no walk beforehand: rawPage computes its offset from the page number alone.
    w.raw = [calls](Raw &raw, int64_t &faults) -> Call {
        return calls([&raw](int32_t p) { return rawPage(raw, p); }, faults);
    };
    return w;
}

// A keyed select of one alarm: in two calls under the alarm filter (which always
// compares the handling state, so the filter carries the alarm's), or as a returned
// array in any state.
Workload selectAlarm(const Sizes &sizes, bool returned) {
    Workload w = workload(returned ? "select alarms by gId, returned array"
                                   : "select an alarm by gId, count-then-copy",
                          Group::Keyed, FileKind::Alarms, false);
    // The two variants draw from different classes. Class 3 is in state 1, so the variant with a
    // state filter also shows that the filter's state is honoured; class 4 is in state 0.
    const int64_t alarms = sizes.alarms, cls = returned ? kSelectedAny : kSelected;
    w.library = [alarms, cls, returned](Library &lib, int64_t &faults) -> Call {
        auto keys = std::make_shared<AlarmKeys>(alarms, cls);
        return [db = lib.db(), keys, returned, &faults] {
            int64_t i = keys->next();
            AlarmInfoData filter{};
            alarmKey(filter.gId, sizeof filter.gId, i);
            int32_t n = 0;
            if (returned) {
                AlarmInfoData *rows = nullptr;
                kovi_SQLite_SelectAlarmInfoDataSave(db, &filter, &n, &rows, 1, 0);
                if (n > 0) kovi_SQLite_FreeAlarmInfoDataSave(db, rows);
            } else {
                // A filter left at state 0 would miss these alarms, which are in state 1, and each
                // call would count a fault.
                filter.dealType = dealTypeOf(i);
                n = countThenCopy<AlarmInfoData>([&](int32_t count, AlarmInfoData *array) {
                    return kovi_SQLite_SelectAlarmInfoData(db, &filter, count, array);
                });
            }
            if (n != 1) ++faults;
        };
    };
    w.raw = [alarms, cls, returned](Raw &raw, int64_t &faults) -> Call {
        auto keys = std::make_shared<AlarmKeys>(alarms, cls);
        // The unary plus keeps SQLite from using an index on dealType for that term, so the row is
        // looked up by gId and the state is checked afterwards.
        sqlite3_stmt *s =
            raw.statement(returned ? "SELECT * FROM alarminfo_tab WHERE gId=?"
                                   : "SELECT * FROM alarminfo_tab WHERE gId=? AND +dealType=?");
        return [&raw, s, keys, returned, &faults] {
            int64_t i = keys->next();
            char gId[64];
            alarmKey(gId, sizeof gId, i);
            sqlite3_bind_text(s, 1, gId, -1, SQLITE_STATIC);
            // The statement of the returned-array variant has only one parameter, so there is
            // nothing to bind at position 2.
            if (!returned) sqlite3_bind_int(s, 2, dealTypeOf(i));
            int32_t count = 0;
            AlarmInfoData *rows = readAll<AlarmInfoData>(s, count);
            expectRows(rows, count, 1, faults);
            raw.afterRead();
        };
    };
    // Reading uses nothing up: once the class is exhausted the keys repeat and still match one
    // row. Only an empty class rules the workload out.
    w.maxCalls = AlarmKeys::count(alarms, cls) ? INT64_MAX : 0;
    return w;
}

Workload updateAlarm(const Sizes &sizes) {
    Workload w =
        workload("update an alarm by gId (handling it)", Group::Keyed, FileKind::Alarms, true);
    const int64_t alarms = sizes.alarms;
    w.library = [alarms](Library &lib, int64_t &faults) -> Call {
        // These alarms start in state 0 and leave it when updated, which is why selects that
        // depend on the state draw from other classes.
        auto keys = std::make_shared<AlarmKeys>(alarms, kUpdated);
        return [db = lib.db(), keys, &faults] {
            char gId[64];
            alarmKey(gId, sizeof gId, keys->next());
            AlarmInfoData rec = handling();
            if (kovi_SQLite_UpdateAlarmInfoData(db, gId, &rec) != 0) ++faults;
        };
    };
    w.raw = [alarms](Raw &raw, int64_t &) -> Call {
        auto keys = std::make_shared<AlarmKeys>(alarms, kUpdated);
        sqlite3_stmt *s = raw.statement("UPDATE alarminfo_tab SET remark=?,dealType=? WHERE gId=?");
        return [&raw, s, keys] {
            char gId[64];
            alarmKey(gId, sizeof gId, keys->next());
            AlarmInfoData rec = handling();
            // The values go in the order of the question marks: remark, dealType, then the key.
            // The record and gId are locals that stay alive until the write below has run.
            Binder(s).text(rec.remark).integer(rec.dealType).text(gId);
            raw.write(s);
        };
    };
    // Calls may exceed the class size: a repeated key writes the same remark and state again and
    // still finds its row.
    w.maxCalls = AlarmKeys::count(alarms, kUpdated) ? INT64_MAX : 0;
    return w;
}

Workload deleteAlarm(const Sizes &sizes) {
    Workload w = workload("delete an alarm by gId", Group::Keyed, FileKind::Alarms, true);
    const int64_t alarms = sizes.alarms;
    w.library = [alarms](Library &lib, int64_t &faults) -> Call {
        auto keys = std::make_shared<AlarmKeys>(alarms, kDeleted);
        return [db = lib.db(), keys, &faults] {
            AlarmInfoData filter{};
            // Only the key is set; the rest of the filter stays zero or empty.
            alarmKey(filter.gId, sizeof filter.gId, keys->next());
            if (kovi_SQLite_DelAlarmInfoData(db, &filter) != 0) ++faults;
        };
    };
    w.raw = [alarms](Raw &raw, int64_t &) -> Call {
        auto keys = std::make_shared<AlarmKeys>(alarms, kDeleted);
        sqlite3_stmt *s = raw.statement("DELETE FROM alarminfo_tab WHERE gId=?");
        return [&raw, s, keys] {
            char gId[64];
            alarmKey(gId, sizeof gId, keys->next());
            sqlite3_bind_text(s, 1, gId, -1, SQLITE_STATIC);
            raw.write(s);
        };
    };
    // Each call deletes an alarm of its own.
    w.maxCalls = AlarmKeys::count(alarms, kDeleted);
    return w;
}

Workload deleteLogRange(const Sizes &sizes) {
    Workload w =
        workload("delete 100 log entries by logTime range", Group::Keyed, FileKind::Log, true);
    // Only whole windows are used: 250 entries give 2 windows, and entries 201 to 250 are left
    // alone. Fewer than 100 entries give none.
    const int64_t windows = sizes.logs / 100;
    w.library = [windows](Library &lib, int64_t &faults) -> Call {
        auto next = std::make_shared<Spread>(windows);
        return [db = lib.db(), next, &faults] {
            LogData range{};
            // One size is passed for both buffers, so toTime must be at least as large as
            // fromTime.
            logWindow(next->next(), range.fromTime, range.toTime, sizeof range.fromTime);
            if (kovi_SQLite_DelLogRangeData(db, &range) != 0) ++faults;
        };
    };
    w.raw = [windows](Raw &raw, int64_t &faults) -> Call {
        auto next = std::make_shared<Spread>(windows);
        // The strict comparisons match the excluded bounds of logWindow. The bounds are bound as
        // text, so the range relies on time texts sorting in the order of the entry numbers.
        sqlite3_stmt *s = raw.statement("DELETE FROM log_tab WHERE logTime>? AND logTime<?");
        return [&raw, s, next, &faults] {
            char from[32], to[32];
            logWindow(next->next(), from, to, sizeof from);
            Binder(s).text(from).text(to);
            raw.write(s);
            // sqlite3_changes reports on the latest completed insert, update or delete of the
            // connection, so it has to be read before another write. A window deleted earlier
            // would give 0 here.
            if (sqlite3_changes(raw.db()) != 100) ++faults;
        };
    };
    // Spread gives each window once in this many calls; after that it would return to emptied
    // ones.
    w.maxCalls = windows;
    return w;
}

Workload countAlarms(const Sizes &sizes) {
    Workload w =
        workload("count the alarms in one handling state", Group::Scan, FileKind::Alarms, false);
    const int64_t expected = inState0(sizes.alarms);
    w.library = [expected](Library &lib, int64_t &faults) -> Call {
        return [db = lib.db(), expected, &faults] {
            AlarmInfoData filter{};
            // Starts at -1, which no expected count can equal, so a call that never sets it is
            // counted as a fault. The zeroed filter asks for state 0.
            int32_t count = -1;
            kovi_SQLite_GetAlarmCount(db, &filter, &count);
            if (count != expected) ++faults;
        };
    };
    w.raw = [expected](Raw &raw, int64_t &faults) -> Call {
        sqlite3_stmt *s = raw.statement("SELECT COUNT(*) FROM alarminfo_tab WHERE dealType=?");
        return [&raw, s, expected, &faults] {
            sqlite3_bind_int(s, 1, 0);
            // The value is copied out before the reset, since a column can only be read while the
            // statement stands on a row. A failed step gives -1 and so a fault.
            int64_t count = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
            // A statement that has returned a row must be reset before it can be bound again,
            // which the next call does.
            sqlite3_reset(s);
            if (count != expected) ++faults;
            raw.afterRead();
        };
    };
    return w;
}

Workload deviceAlarms(const Sizes &sizes) {
    Workload w = workload("select one device's alarms, count-then-copy", Group::Scan,
                          FileKind::Alarms, false);
    // May be 0 in a file of fewer than 6 alarms. Both sides must then find no row, and the
    // workload still runs.
    const int64_t expected = alarmsOfDevice(sizes.alarms);
    w.library = [expected](Library &lib, int64_t &faults) -> Call {
        return [db = lib.db(), expected, &faults] {
            AlarmInfoData filter{};
            // Gives "dev-006". The filter's state stays 0, which loses nothing because all alarms
            // of this device are in state 0.
            std::snprintf(filter.devId, sizeof filter.devId, "dev-%03d", kScannedDevice);
            int32_t n = countThenCopy<AlarmInfoData>([&](int32_t count, AlarmInfoData *array) {
                return kovi_SQLite_SelectAlarmInfoData(db, &filter, count, array);
            });
            if (n != expected) ++faults;
        };
    };
    w.raw = [expected](Raw &raw, int64_t &faults) -> Call {
        // The plus before dealType leaves the lookup to devId, as an index on the state would
        // select far more rows.
        sqlite3_stmt *s =
            raw.statement("SELECT * FROM alarminfo_tab WHERE devId=? AND +dealType=?");
        return [&raw, s, expected, &faults] {
            char devId[32];
            std::snprintf(devId, sizeof devId, "dev-%03d", kScannedDevice);
            sqlite3_bind_text(s, 1, devId, -1, SQLITE_STATIC);
            sqlite3_bind_int(s, 2, 0);
            int32_t count = 0;
            AlarmInfoData *rows = readAll<AlarmInfoData>(s, count);
            expectRows(rows, count, expected, faults);
            raw.afterRead();
        };
    };
    return w;
}

// Raw SQLite reading every row of a table into records.
template <class Record>
std::function<Call(Raw &, int64_t &)> rawAll(const char *sql, int64_t expected) {
    // The result fits Workload::raw directly. Only the pointer to the SQL text is kept, so callers
    // pass string literals, which live as long as the program.
    return [sql, expected](Raw &raw, int64_t &faults) -> Call {
        sqlite3_stmt *s = raw.statement(sql);
        return [&raw, s, expected, &faults] {
            int32_t count = 0;
            Record *rows = readAll<Record>(s, count);
            expectRows(rows, count, expected, faults);
            raw.afterRead();
        };
    };
}

Workload allOrgs(const Sizes &sizes, bool returned) {
    Workload w = workload(
        returned ? "all organisations, returned array" : "all organisations, count-then-copy",
        Group::Scan, FileKind::Orgs, false);
    const int64_t expected = sizes.orgs;
    w.library = [expected, returned](Library &lib, int64_t &faults) -> Call {
        return [db = lib.db(), expected, returned, &faults] {
            // A zeroed filter restricts nothing here: both variants expect every organisation, as
            // the raw statement without a WHERE clause does.
            OrgData filter{};
            int32_t n = 0;
            if (returned) {
                OrgData *rows = nullptr;
                kovi_SQLite_SelectOrgDataSave(db, &filter, &n, &rows);
                if (n > 0) kovi_SQLite_FreeOrgDataSave(db, rows);
            } else {
                n = countThenCopy<OrgData>([&](int32_t count, OrgData *array) {
                    return kovi_SQLite_SelectOrgData(db, &filter, count, array);
                });
            }
            if (n != expected) ++faults;
        };
    };
    w.raw = rawAll<OrgData>("SELECT * FROM org_tab", expected);
    w.maxCalls = expected > 0 ? INT64_MAX : 0;
    return w;
}

Workload allAlarms(const Sizes &sizes) {
    Workload w = workload("all alarms as a returned array", Group::Scan, FileKind::Alarms, false);
    // Counts alarms in both states, unlike the counting and paging workloads, which expect only
    // those in state 0.
    const int64_t expected = sizes.alarms;
    w.library = [expected](Library &lib, int64_t &faults) -> Call {
        return [db = lib.db(), expected, &faults] {
            AlarmInfoData filter{}, *rows = nullptr;
            int32_t n = 0;
            kovi_SQLite_SelectAlarmInfoDataSave(db, &filter, &n, &rows, 1, 0);
            if (n != expected) ++faults;
            if (n > 0) kovi_SQLite_FreeAlarmInfoDataSave(db, rows);
        };
    };
    w.raw = rawAll<AlarmInfoData>("SELECT * FROM alarminfo_tab", expected);
    return w;
}

}  // namespace

// Only builds descriptions; no database is touched until a side's setup function is called. The
// builders copy the numbers they need, so `sizes` need not outlive the list. A workload the file
// is too small for stays in the list with maxCalls 0.
std::vector<Workload> workloads(const Sizes &sizes, Set set) {
    std::vector<Workload> list;
    auto relate = childSelect<RelateChanData>(
        "select related channels by gId, count-then-copy", sizes,
        "SELECT * FROM relatechan_tab WHERE gId=?", [](DbContext *db, const RelateChanData &f) {
            return countThenCopy<RelateChanData>([&](int32_t count, RelateChanData *array) {
                return kovi_SQLite_SelectRelateChanData(db, &f, count, array);
            });
        });
    auto dubious = childSelect<DubiousFaceData>(
        "select dubious faces by gId, count-then-copy", sizes,
        "SELECT * FROM dubiousface_tab WHERE gId=?", [](DbContext *db, const DubiousFaceData &f) {
            return countThenCopy<DubiousFaceData>([&](int32_t count, DubiousFaceData *array) {
                return kovi_SQLite_SelectDubiousFaceData(db, &f, count, array);
            });
        });
    auto target = childSelect<TargetFaceData>(
        "select target faces by gId, returned array", sizes,
        "SELECT * FROM targetface_tab WHERE gId=?", [](DbContext *db, const TargetFaceData &f) {
            TargetFaceData *rows = nullptr;
            int32_t count = 0;
            kovi_SQLite_SelectTargetFaceDataSave(db, &f, &count, &rows);
            if (count > 0) kovi_SQLite_FreeTargetFaceDataSave(db, rows);
            return count;
        });
    // Numbers start just past the existing rows, so added alarms do not collide with those in the
    // file.
    Workload addAlarm = add("add an alarm (36 columns)", FileKind::Alarms, sizes.alarms + 1,
                            [](int64_t i) { return makeAlarm(i); });

    if (set == Set::Calls)
        list.push_back(add("add an organisation", FileKind::Orgs, sizes.orgs + 1,
                           [](int64_t i) { return makeOrg(i); }));
    list.push_back(addAlarm);
    list.push_back(updateAlarm(sizes));
    list.push_back(selectAlarm(sizes, false));
    list.push_back(selectAlarm(sizes, true));
    list.push_back(deleteAlarm(sizes));
    list.push_back(relate);
    list.push_back(dubious);
    list.push_back(target);
    list.push_back(deleteLogRange(sizes));
    list.push_back(
        pages("page 1 of the alarms in one handling state", 1, Paging::Same, sizes.alarms));
    // The deep pages need 50,000 alarms in state 0, which takes at least 66,666 alarms in the
    // file: 66,666 - 66,667 / 4 = 50,000. With fewer, these workloads allow no calls.
    if (set == Set::Scale) {
        list.push_back(pages("page 1 and then page 1,000 (both timed)", kDeepPage,
                             Paging::AfterFirst, sizes.alarms));
        list.push_back(pages("page 1,000 again and again (a view refreshing it)", kDeepPage,
                             Paging::Same, sizes.alarms));
    }
    list.push_back(pages("page 1,000 of them, paged in order from page 1", kDeepPage,
                         Paging::InOrder, sizes.alarms));
    if (set == Set::Calls) {
        list.push_back(countAlarms(sizes));
        list.push_back(deviceAlarms(sizes));
        list.push_back(allOrgs(sizes, false));
        list.push_back(allOrgs(sizes, true));
    } else {
        list.push_back(allAlarms(sizes));
    }
    return list;
}

}  // namespace perf
