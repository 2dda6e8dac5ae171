// Fuzz target: the exports of every family driven by arbitrary input. The input is a
// program: each step picks an export and takes its arguments from the following
// bytes: records filled with arbitrary bytes (text fields without a NUL, integers at
// their extremes), or copies of records added before with a few bytes changed, so
// that filters match; counts, pages, row keys and caller-chosen table names.
//
// One in-memory database serves every input; each input starts from the thirteen
// empty tables. Besides the sanitizers, every result is held to what the header
// documents: result codes, counts and arrays, NUL-terminated text in every record
// read back, records past the copied rows left zero, arrays untouched when a call
// must do nothing.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "records.h"

namespace {

using fuzz::checkRecord;
using fuzz::fail;

// The one connection that the steps, reset() and the releases work on. LLVMFuzzerInitialize opens
// it before the first input and nothing here closes it, so its state carries over from input to
// input except for what reset() puts back.
DbContext *db = nullptr;
// Every name given to a right-table call since the last reset (any of them may now
// name a table), and the fixed tables whose calls ran.
std::set<std::string> names;
// Filled by Program::step() before the call itself runs, for reading steps as well as writing
// ones, so a table may be listed that did not change. Dropping such a table costs a little time;
// leaving out a changed one would let its rows reach the next input.
std::set<std::string> touched;

// Read only by the first reset(), when touched cannot yet say which tables need dropping. Later
// resets drop the touched ones by name, so a table added here needs its entry in kFamilies too.
const char *const kFixedTables[] = {
    "org_tab",         "dev_tab",        "devChan_tab", "user_tab",      "log_tab",
    "local_tab",       "login_tab",      "node_tab",    "alarminfo_tab", "relatechan_tab",
    "dubiousface_tab", "targetface_tab", "record_tab"};

// Names a caller might choose, tables of the library's own among them.
const char *const kNames[] = {
    "rights", "org_tab", "devChan_tab", "sqlite_master",         "",        "a\"b",
    "x'y",    "main.t",  "[t]",         "t; DROP TABLE org_tab", "rights2", "\xE7\x8E\x8B"};

// Besides the ends of the range and their neighbours, the list holds 50 and 100, which are also
// the row limits that step() holds some selects to, and 101, one past the larger of them.
const int32_t kExtremes[] = {0,  1,   -1,  2,  INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1,
                             50, 100, 101, -2, 256,       65536};

// Any of the ten releases frees any returned array.
int32_t (*const kReleases[])(DbContext *, void *) = {
    kovi_SQLite_FreeAlarmInfoDataExSave, kovi_SQLite_FreeAlarmInfoDataSave,
    kovi_SQLite_FreeChanDataSave,        kovi_SQLite_FreeDevDataSave,
    kovi_SQLite_FreeDubiousFaceDataSave, kovi_SQLite_FreeOrgDataSave,
    kovi_SQLite_FreeRecordDataSave,      kovi_SQLite_FreeRelateChanDataSave,
    kovi_SQLite_FreeTargetFaceDataSave,  kovi_SQLite_FreeUserDataSave};

// Records added during this input, per type, to be used again as filters and keys.
template <class Record>
std::vector<Record> &pool() {
    // Each record type gets a vector of its own from the template, and it lives as long as the
    // process. Only clearPools() empties it.
    static std::vector<Record> records;
    return records;
}

// Every type passed to add() must be listed here. A pool left out would hand records of an earlier
// input to a later one, and an input that failed could then behave differently when run alone.
void clearPools() {
    pool<OrgData>().clear();
    pool<DevData>().clear();
    pool<ChanData>().clear();
    pool<UserData>().clear();
    pool<LoginData>().clear();
    pool<LocalConfigData>().clear();
    pool<LogData>().clear();
    pool<NodeData>().clear();
    pool<AlarmInfoData>().clear();
    pool<RelateChanData>().clear();
    pool<DubiousFaceData>().clear();
    pool<TargetFaceData>().clear();
    pool<RecordData>().clear();
}

// Turns the input into calls: step() draws an operation, the small readers draw its arguments, and
// the private templates make the call and check its outcome by the shape of the export (modifying,
// counting and copying, returning an array, reading a single row). The draws are taken in order
// from one provider, so adding, removing or reordering a draw changes what every saved input means
// from that point on.
class Program {
  public:
    explicit Program(FuzzedDataProvider &in) : in_(in) {}

    // One draw decides between the list of boundary values and a full 32-bit number. Limits such
    // as 0 or INT32_MAX would hardly come up from the plain number alone.
    int32_t integer() {
        if (in_.ConsumeBool()) return in_.PickValueInArray(kExtremes);
        return in_.ConsumeIntegral<int32_t>();
    }

    // A record on the heap, exactly its size, so that a read past its end is caught.
    template <class Record>
    std::unique_ptr<Record> record() {
        std::unique_ptr<Record> r(new Record);
        // The record is cleared before anything is copied in, so each path below starts from
        // zeros: a short input leaves the tail zero, and the two paths that copy nothing give an
        // all-zero record.
        std::memset(r.get(), 0, sizeof(Record));
        // 0 takes raw bytes, 1 takes a remembered record and 2 keeps the zeros. The changes after
        // the switch apply to all three, so even a remembered record may differ from the stored
        // row in up to three bytes.
        switch (in_.ConsumeIntegralInRange(0, 2)) {
            case 0: {  // arbitrary bytes
                // Near the end of the input this returns fewer bytes than asked for, possibly
                // none. The copy therefore uses the vector's own size, and an empty vector is
                // skipped because its data pointer may be null, which memcpy does not allow even
                // for a length of zero.
                std::vector<uint8_t> bytes = in_.ConsumeBytes<uint8_t>(sizeof(Record));
                if (!bytes.empty()) std::memcpy(r.get(), bytes.data(), bytes.size());
                break;
            }
            case 1:  // one added before, as a filter or key that matches
                // With an empty pool the record stays zero. The test also guards the index range
                // below, whose upper bound, size() - 1, would wrap around for an empty pool.
                if (!pool<Record>().empty())
                    *r = pool<Record>()[in_.ConsumeIntegralInRange<size_t>(
                        0, pool<Record>().size() - 1)];
                break;
            default:
                break;
        }
        // A few bytes changed anywhere.
        for (int n = in_.ConsumeIntegralInRange(0, 3); n > 0; --n)
            reinterpret_cast<unsigned char *>(
                r.get())[in_.ConsumeIntegralInRange<size_t>(0, sizeof(Record) - 1)] =
                in_.ConsumeIntegral<uint8_t>();
        return r;
    }

    template <class Record>
    void remember(const Record &r) {
        // The first eight records are kept and later ones are ignored, so the pool stays small
        // however many adds an input makes. The record is copied, since the caller's own is freed
        // when add() returns.
        if (pool<Record>().size() < 8) pool<Record>().push_back(r);
    }

    // Text for a key argument: a name of the list, or arbitrary.
    std::string text() {
        // The string may hold a NUL in its middle. Callers pass c_str(), so the library sees the
        // text only up to the first one, and may well see an empty key.
        if (in_.ConsumeBool()) return in_.ConsumeRandomLengthString(80);
        return in_.PickValueInArray(kNames);
    }

    // Gives a table name whose pointer stays good for the rest of the input: it points into an
    // element of names, and a std::set does not move its elements when others are inserted. The
    // pointers end when reset() clears the set.
    const char *name() {
        std::string n = in_.ConsumeBool() ? std::string(in_.PickValueInArray(kNames))
                                          : in_.ConsumeRandomLengthString(40);
        // Inserting c_str() rather than the string cuts the name at its first NUL, so the set
        // holds exactly what the library receives: the five bytes a, b, NUL, c, d are kept as
        // "ab". A name drawn twice gives the pointer to the element already there.
        return names.insert(n.c_str()).first->c_str();
    }

    // A step that runs out of bytes halfway still completes, because the provider then gives the
    // lowest value of each range. The loop over the steps ends since each turn draws at least one
    // byte while any are left.
    bool done() const { return in_.remaining_bytes() == 0; }
    void step();

  private:
    // -1 is an ordinary answer here, because arbitrary arguments may well be refused. A modifying
    // call is held only to giving one of the two documented codes; what it stored is examined
    // later by the reading steps.
    void modified(const char *call, int32_t rc) {
        if (rc != 0 && rc != -1) fail("a modifying call gave neither 0 nor -1", call);
    }

    template <class Record>
    void add(const char *call, int32_t (*f)(DbContext *, const Record *)) {
        // Only a record whose add gave 0 goes into the pool, so a later filter or key taken from
        // there names something the library accepted. Its row may have been changed or deleted
        // since.
        auto r = record<Record>();
        int32_t rc = f(db, r.get());
        modified(call, rc);
        if (rc == 0) remember(*r);
    }

    template <class Record>
    void remove(const char *call, int32_t (*f)(DbContext *, const Record *)) {
        auto r = record<Record>();
        modified(call, f(db, r.get()));
    }

    // The copying call's count and array: mostly the rows found, sometimes any count,
    // sometimes a combination that must do nothing at all.
    template <class Element, class Copy>
    void copy(const char *call, int32_t rows, bool refused, bool zeroFilled, Copy &&run) {
        // 0 asks for as many elements as the counting call found, 1 and 2 ask for any count from 1
        // to 300, and 3 runs the combinations that must do nothing. When no rows were found, 0
        // behaves like 1 and 2.
        int choice = in_.ConsumeIntegralInRange(0, 3);
        if (choice == 3) {
            // Count 0 or below with an array, or a count with none: nothing happens.
            std::unique_ptr<Element[]> array(new Element[1]);
            // The fill byte is not zero, so a call that merely clears the element is caught as
            // well as one that copies a row into it.
            std::memset(array.get(), 0xA5, sizeof(Element));
            // The number is drawn as positive and then negated, which reaches down to -INT32_MAX
            // and cannot overflow. A draw of 0 gives a count of 0 on this path too.
            int32_t count = in_.ConsumeBool() ? -in_.ConsumeIntegralInRange(0, INT32_MAX) : 0;
            int32_t rc = run(count, array.get());
            if (rc != (refused ? -1 : 0)) fail("a copy that must do nothing gave a result", call);
            for (size_t i = 0; i < sizeof(Element); ++i)
                if (reinterpret_cast<unsigned char *>(array.get())[i] != 0xA5)
                    fail("a copy that must do nothing wrote", call);
            // The second half of the same case: a positive count, up to the largest possible, with
            // no array. It must give the same result as the call above, and a write through the
            // null pointer would crash at once.
            rc = run(in_.ConsumeBool() ? INT32_MAX : in_.ConsumeIntegralInRange(1, 300), nullptr);
            if (rc != (refused ? -1 : 0)) fail("a copy without an array gave a result", call);
            return;
        }
        // The cap of 300 keeps the array small when there are many rows: 500 rows give a count of
        // 300 and so a partial copy, while 7 rows give an array that fits exactly.
        int32_t count =
            choice == 0 && rows > 0 ? std::min(rows, 300) : in_.ConsumeIntegralInRange(1, 300);
        // The array has exactly count elements on the heap, so the address sanitizer reports a
        // write of even one element too many.
        std::unique_ptr<Element[]> array(new Element[static_cast<size_t>(count)]);
        std::memset(array.get(), 0xA5, sizeof(Element) * static_cast<size_t>(count));
        int32_t rc = run(count, array.get());
        // A refused query must be refused by the copying call just as it was by the counting call.
        // Nothing is checked in the array in that case, so the function leaves before the
        // comparison of rows.
        if (rc != (refused ? -1 : 0)) fail("the copying call gave a result other than 0", call);
        if (refused) return;
        // The rows that should have been copied: with 7 rows and a count of 20 it is 7, and
        // elements 7 to 19 must be zero where zero filling is promised; with 500 rows and a count
        // of 300 it is 300 and nothing is left over. It relies on no other call having run since
        // the counting one.
        int32_t copied = std::min(std::max(rows, 0), count);
        // A key may be any number, so for integers only the part past the rows can be checked, and
        // only where zeroFilled says so. For records the flag plays no part: checkCopied gets both
        // the count and the number copied.
        if constexpr (std::is_same<Element, int32_t>::value) {
            if (zeroFilled)
                for (int32_t i = copied; i < count; ++i)
                    if (array[static_cast<size_t>(i)] != 0)
                        fail("a key past the rows is not 0", call);
        } else {
            fuzz::checkCopied(array.get(), count, copied, call);
        }
    }

    // Count-then-copy: the counting call, then (usually) the copying call.
    template <class Element, class Run>
    void counted(const char *call, bool refused, bool zeroFilled, Run &&run) {
        // A count of 0 with a null array asks for the number of rows. The same callable serves the
        // copying call, so both calls pass the same filter and arguments, as the comparison in
        // copy() needs. A refused query must give exactly -1, any other a number from 0 up.
        int32_t rows = run(0, static_cast<Element *>(nullptr));
        if (refused ? rows != -1 : rows < 0) fail("the counting call gave no row count", call);
        // One value in eight leaves out the copy, so that the next step meets a counting call that
        // was never followed up.
        if (in_.ConsumeIntegralInRange(0, 7) != 0)
            copy<Element>(call, rows, refused, zeroFilled, run);
    }

    template <class Record>
    void returned(const char *call, int32_t limit, bool refused,
                  const std::function<int32_t(int32_t *, Record **)> &select) {
        // Only the address of this record matters: the select gets a pointer that already points
        // to it, and a pointer still equal to it afterwards shows that the call assigned nothing.
        // Null could not tell an untouched pointer from one set to null.
        static Record untouched;
        Record *array = &untouched;
        // -7 is no valid count, so a select that reports success without setting the count fails
        // the range check below.
        int32_t count = -7;
        int32_t rc = select(&count, &array);
        if (refused) {
            // For a refused select the code and the array pointer are checked; the count is left
            // out of it.
            if (rc != -1 || array != &untouched) fail("a refused select did something", call);
            return;
        }
        if (rc != 0) fail("a select gave -1", call);
        if (count < 0 || count > limit) fail("a count out of range", call);
        // No rows must leave the pointer alone, and rows must replace it with something other than
        // null. A count of 3 with the pointer unchanged compares false with true and fails, as
        // does a count of 0 with a new pointer.
        if ((count == 0) != (array == &untouched) || !array) fail("count and array disagree", call);
        // The records are checked before the release below, which ends the life of the array. A
        // count of 0 skips both, so the static record is never passed to a release.
        for (int32_t i = 0; i < count; ++i) checkRecord(array[i], call);
        if (count > 0 && in_.PickValueInArray(kReleases)(db, array) != 0)
            fail("release failed", call);
    }

    template <class Record>
    void single(const char *call, int32_t (*read)(DbContext *, Record *)) {
        // The output record starts with arbitrary content, not zeros. When no row is found the
        // call must therefore clear all sizeof(Record) bytes itself, or what was there before
        // shows up in the check.
        auto out = record<Record>();
        int32_t rc = read(db, out.get());
        if (rc == 1)
            checkRecord(*out, call);
        else if (rc != 0 || !fuzz::allZero(out.get(), sizeof(Record)))
            fail("a single read gave neither a row nor zeros", call);
    }

  public:
    // A copying call after whatever query ran last, into records of any family: the
    // cached rows then belong to another table, which must still be safe.
    template <class Record>
    void strayCopy(const char *call, int32_t (*f)(DbContext *, const Record *, int32_t, Record *)) {
        // No counting call comes first, so the number of rows left from the last query is not
        // known here. All count records are checked instead of only the copied ones, which means
        // that the call must leave each of them in a valid state.
        auto filter = record<Record>();
        int32_t count = in_.ConsumeIntegralInRange(1, 64);
        std::unique_ptr<Record[]> array(new Record[static_cast<size_t>(count)]);
        if (f(db, filter.get(), count, array.get()) != 0)
            fail("a copying call gave a result", call);
        for (int32_t i = 0; i < count; ++i) checkRecord(array[static_cast<size_t>(i)], call);
    }

  private:
    // Shared with otherStep() and the main loop, which draw from the same provider between steps.
    // It must outlive the Program.
    FuzzedDataProvider &in_;
};

// The fixed table of each step below, by the first step of its family.
struct Family {
    // A family runs from this step up to, but not including, the first step of the next entry.
    int first;
    const char *table;
};
// The entries must stay in ascending order and agree with the case numbers in step(): a wrong
// border would mark the wrong table and leave the changed one standing for the next input. Step
// 12, for example, lies between 11 and 23 and marks devChan_tab. The last entry only closes the
// range of record_tab; the steps from 74 on record their tables through name().
const Family kFamilies[] = {
    {0, "org_tab"},        {5, "dev_tab"},         {11, "devChan_tab"},     {23, "user_tab"},
    {28, "login_tab"},     {31, "local_tab"},      {34, "log_tab"},         {38, "node_tab"},
    {42, "alarminfo_tab"}, {53, "relatechan_tab"}, {59, "dubiousface_tab"}, {65, "targetface_tab"},
    {70, "record_tab"},    {74, nullptr}};

void Program::step() {
    // Both ends are included, so the upper bound must be the last case number. A case added
    // without raising it would never run.
    int op = in_.ConsumeIntegralInRange(0, 80);
    for (size_t f = 0; f + 1 < sizeof kFamilies / sizeof kFamilies[0]; ++f)
        if (op >= kFamilies[f].first && op < kFamilies[f + 1].first)
            touched.insert(kFamilies[f].table);
    switch (op) {
        // Organisations
        case 0:
            return add<OrgData>("AddOrgData", kovi_SQLite_AddOrgData);
        case 1: {
            auto f = record<OrgData>();
            return counted<OrgData>("SelectOrgData", false, true, [&](int32_t n, OrgData *a) {
                return kovi_SQLite_SelectOrgData(db, f.get(), n, a);
            });
        }
        case 2: {
            auto f = record<OrgData>();
            return returned<OrgData>("SelectOrgDataSave", INT32_MAX, false,
                                     [&](int32_t *n, OrgData **a) {
                                         return kovi_SQLite_SelectOrgDataSave(db, f.get(), n, a);
                                     });
        }
        case 3: {
            auto r = record<OrgData>();
            return modified("UpdateOrgData", kovi_SQLite_UpdateOrgData(db, integer(), r.get()));
        }
        case 4:
            return remove<OrgData>("DelOrgData", kovi_SQLite_DelOrgData);
        // Devices
        case 5:
            return add<DevData>("AddDevData", kovi_SQLite_AddDevData);
        case 6: {
            auto f = record<DevData>();
            return counted<DevData>("SelectDevData", false, true, [&](int32_t n, DevData *a) {
                return kovi_SQLite_SelectDevData(db, f.get(), n, a);
            });
        }
        case 7: {
            auto f = record<DevData>();
            return returned<DevData>("SelectDevDataSave", INT32_MAX, false,
                                     [&](int32_t *n, DevData **a) {
                                         return kovi_SQLite_SelectDevDataSave(db, f.get(), n, a);
                                     });
        }
        case 8: {
            auto r = record<DevData>();
            std::string key = text();
            return modified("UpdateDevData", kovi_SQLite_UpdateDevData(db, key.c_str(), r.get()));
        }
        case 9: {
            std::string label = text();
            return modified("UpdateDevDataEx", kovi_SQLite_UpdateDevDataEx(db, label.c_str()));
        }
        case 10:
            return remove<DevData>("DelDevData", kovi_SQLite_DelDevData);
        // Channels
        case 11:
            return add<ChanData>("AddChanData", kovi_SQLite_AddChanData);
        case 12: {
            auto f = record<ChanData>();
            // Drawn before the lambda and not inside it, because the lambda runs once to count and
            // again to copy. A second draw would give the two calls different queries, and their
            // results could no longer be compared.
            int32_t plan = integer();
            return counted<ChanData>("SelectChanData", false, true, [&](int32_t n, ChanData *a) {
                return kovi_SQLite_SelectChanData(db, f.get(), n, a, plan);
            });
        }
        case 13: {
            auto f = record<ChanData>();
            int32_t plan = integer();
            return returned<ChanData>(
                "SelectChanDataSave", INT32_MAX, false, [&](int32_t *n, ChanData **a) {
                    return kovi_SQLite_SelectChanDataSave(db, f.get(), n, a, plan);
                });
        }
        case 14: {
            int32_t key = integer();
            // Only the key 0 counts as refused here; negative keys must give an ordinary row
            // count, which may be 0.
            return counted<ChanData>("SelectChanDataEx", key == 0, true,
                                     [&](int32_t n, ChanData *a) {
                                         return kovi_SQLite_SelectChanDataEx(db, key, n, a);
                                     });
        }
        case 15: {
            auto r = record<ChanData>();
            std::string key = text();
            return modified("UpdateChanData", kovi_SQLite_UpdateChanData(db, key.c_str(), r.get()));
        }
        case 16: {
            auto r = record<ChanData>();
            std::string dev = text(), chan = text();
            return modified(
                "UpdateChanDataEx",
                kovi_SQLite_UpdateChanDataEx(db, integer(), dev.c_str(), chan.c_str(), r.get()));
        }
        case 17:
            return remove<ChanData>("DelChanData", kovi_SQLite_DelChanData);
        case 18: {
            std::string dev = text();
            int32_t type = integer(), num = integer(), plan = integer();
            return modified("UpdateChanDataWithPlan",
                            kovi_SQLite_UpdateChanDataWithPlan(db, type, dev.c_str(), num, plan));
        }
        case 19: {
            std::string dev = text();
            int32_t type = integer(), num = integer(), kind = integer(), value = integer();
            return modified(
                "UpdateChanAlarmRecordPlan",
                kovi_SQLite_UpdateChanAlarmRecordPlan(db, type, dev.c_str(), num, kind, value));
        }
        case 20: {
            std::string dev = text(), chan = text();
            int32_t type = integer();
            bool noChan = in_.ConsumeBool();
            // The lists of channel keys pass false for zeroFilled, so what lies past the copied
            // keys is not checked for them.
            return counted<int32_t>(
                "GetKeyIdFromChanData", false, false, [&](int32_t n, int32_t *k) {
                    return kovi_SQLite_GetKeyIdFromChanData(db, type, dev.c_str(),
                                                            noChan ? nullptr : chan.c_str(), n, k);
                });
        }
        case 21: {
            std::string dev = text();
            return counted<int32_t>(
                "GetKeyIdFromChanDataEx", false, false, [&](int32_t n, int32_t *k) {
                    return kovi_SQLite_GetKeyIdFromChanDataEx(db, dev.c_str(), n, k);
                });
        }
        case 22:
            return counted<int32_t>("GetMaxKeyIdFromChanData", false, false,
                                    [&](int32_t n, int32_t *k) {
                                        return kovi_SQLite_GetMaxKeyIdFromChanData(db, n, k);
                                    });
        // Users
        case 23:
            return add<UserData>("AddUserData", kovi_SQLite_AddUserData);
        case 24: {
            auto f = record<UserData>();
            return counted<UserData>("SelectUserData", false, true, [&](int32_t n, UserData *a) {
                return kovi_SQLite_SelectUserData(db, f.get(), n, a);
            });
        }
        case 25: {
            auto f = record<UserData>();
            return returned<UserData>("SelectUserDataSave", INT32_MAX, false,
                                      [&](int32_t *n, UserData **a) {
                                          return kovi_SQLite_SelectUserDataSave(db, f.get(), n, a);
                                      });
        }
        case 26: {
            auto r = record<UserData>();
            return modified("UpdateUserData", kovi_SQLite_UpdateUserData(db, nullptr, r.get()));
        }
        case 27:
            return remove<UserData>("DelUserData", kovi_SQLite_DelUserData);
        // Login and local configuration
        case 28:
            return add<LoginData>("AddLoginData", kovi_SQLite_AddLoginData);
        case 29:
            return single<LoginData>("SelectLoginData", kovi_SQLite_SelectLoginData);
        case 30:
            return modified("DelLoginData", kovi_SQLite_DelLoginData(db));
        case 31:
            return add<LocalConfigData>("AddLocalConfigData", kovi_SQLite_AddLocalConfigData);
        case 32:
            return single<LocalConfigData>("SelectLocalConfigData",
                                           kovi_SQLite_SelectLocalConfigData);
        case 33:
            return modified("DelLocalConfigData", kovi_SQLite_DelLocalConfigData(db));
        // Operation log
        case 34:
            return add<LogData>("AddLogData", kovi_SQLite_AddLogData);
        case 35: {
            auto f = record<LogData>();
            return counted<LogData>("SelectLogData", false, true, [&](int32_t n, LogData *a) {
                return kovi_SQLite_SelectLogData(db, f.get(), n, a);
            });
        }
        case 36:
            return remove<LogData>("DelLogData", kovi_SQLite_DelLogData);
        case 37:
            return remove<LogData>("DelLogRangeData", kovi_SQLite_DelLogRangeData);
        // Map nodes
        case 38:
            return add<NodeData>("AddNodeData", kovi_SQLite_AddNodeData);
        case 39: {
            auto f = record<NodeData>();
            return counted<NodeData>("SelectNodeData", false, true, [&](int32_t n, NodeData *a) {
                return kovi_SQLite_SelectNodeData(db, f.get(), n, a);
            });
        }
        case 40: {
            auto r = record<NodeData>();
            std::string node = text(), dev = text();
            // Each key may be null independently of the other, so all four combinations come up.
            // The texts are drawn either way, and the bytes that follow are read the same whether
            // or not they are used.
            bool noNode = in_.ConsumeBool(), noDev = in_.ConsumeBool();
            return modified(
                "UpdateNodeData",
                kovi_SQLite_UpdateNodeData(db, noNode ? nullptr : node.c_str(),
                                           noDev ? nullptr : dev.c_str(), integer(), r.get()));
        }
        case 41:
            return remove<NodeData>("DelNodeData", kovi_SQLite_DelNodeData);
        // Alarms
        case 42:
            return add<AlarmInfoData>("AddAlarmInfoData", kovi_SQLite_AddAlarmInfoData);
        case 43: {
            auto r = record<AlarmInfoData>();
            // The field may be filled to its last byte without a NUL, so its length is measured
            // within the field; building a string from the bare pointer could read on into the
            // next one. The other choice takes a key unrelated to the record.
            std::string key =
                in_.ConsumeBool() ? std::string(r->gId, strnlen(r->gId, sizeof r->gId)) : text();
            return modified("UpdateAlarmInfoData",
                            kovi_SQLite_UpdateAlarmInfoData(db, key.c_str(), r.get()));
        }
        case 44: {
            auto f = record<AlarmInfoData>();
            int32_t count = -7;
            if (kovi_SQLite_GetAlarmCount(db, f.get(), &count) != 0 || count < 0)
                fail("no count", "GetAlarmCount");
            return;
        }
        case 45:
            return remove<AlarmInfoData>("DelAlarmInfoData", kovi_SQLite_DelAlarmInfoData);
        case 46:
            return modified("DelAllAlarmInfoData", kovi_SQLite_DelAllAlarmInfoData(db, integer()));
        case 47: {
            auto f = record<AlarmInfoData>();
            return counted<AlarmInfoData>(
                "SelectAlarmInfoData", false, true, [&](int32_t n, AlarmInfoData *a) {
                    return kovi_SQLite_SelectAlarmInfoData(db, f.get(), n, a);
                });
        }
        case 48: {
            auto f = record<AlarmInfoData>();
            int32_t any = integer(), ten = integer();
            // Any nonzero value of ten, a negative one included, limits the result to 10 rows;
            // with 0 any number of rows is accepted.
            return returned<AlarmInfoData>("SelectAlarmInfoDataSave", ten ? 10 : INT32_MAX, false,
                                           [&](int32_t *n, AlarmInfoData **a) {
                                               return kovi_SQLite_SelectAlarmInfoDataSave(
                                                   db, f.get(), n, a, any, ten);
                                           });
        }
        case 49: {
            int32_t first = integer();
            return counted<AlarmInfoData>(
                "SelectAlarmInfoDataEx", first <= 0, true, [&](int32_t n, AlarmInfoData *a) {
                    return kovi_SQLite_SelectAlarmInfoDataEx(db, first, n, a);
                });
        }
        case 50: {
            // Here 0 is accepted and only negative values are refused, unlike the step above,
            // which refuses 0 as well. The two conditions must not be made alike.
            int32_t first = integer();
            return returned<AlarmInfoData>(
                "SelectAlarmInfoDataExSave", 50, first < 0, [&](int32_t *n, AlarmInfoData **a) {
                    return kovi_SQLite_SelectAlarmInfoDataExSave(db, first, n, a);
                });
        }
        case 51: {
            int32_t page = integer(), deal = integer();
            return returned<AlarmInfoData>(
                "SelectAlarmInfoDataShowSave", 50, page <= 0, [&](int32_t *n, AlarmInfoData **a) {
                    return kovi_SQLite_SelectAlarmInfoDataShowSave(db, page, deal, n, a);
                });
        }
        case 52: {
            auto f = record<AlarmInfoData>();
            int32_t page = integer();
            return returned<AlarmInfoData>("SelectAlarmInfoDataChanShowSave", 50, page <= 0,
                                           [&](int32_t *n, AlarmInfoData **a) {
                                               return kovi_SQLite_SelectAlarmInfoDataChanShowSave(
                                                   db, page, f.get(), n, a);
                                           });
        }
        // Related channels
        case 53:
            return add<RelateChanData>("AddRelateChanData", kovi_SQLite_AddRelateChanData);
        case 54: {
            auto f = record<RelateChanData>();
            return counted<RelateChanData>(
                "SelectRelateChanData", false, true, [&](int32_t n, RelateChanData *a) {
                    return kovi_SQLite_SelectRelateChanData(db, f.get(), n, a);
                });
        }
        case 55: {
            auto f = record<RelateChanData>();
            return returned<RelateChanData>(
                "SelectRelateChanDataSave", INT32_MAX, false, [&](int32_t *n, RelateChanData **a) {
                    return kovi_SQLite_SelectRelateChanDataSave(db, f.get(), n, a);
                });
        }
        case 56: {
            auto r = record<RelateChanData>();
            std::string key = text();
            return modified("UpdateRelateChanData",
                            kovi_SQLite_UpdateRelateChanData(db, key.c_str(), r.get()));
        }
        case 57:
            return remove<RelateChanData>("DelRelateChanData", kovi_SQLite_DelRelateChanData);
        case 58:
            return modified("DelAllRelateChanData",
                            kovi_SQLite_DelAllRelateChanData(db, integer()));
        // Faces
        case 59:
            return add<DubiousFaceData>("AddDubiousFaceData", kovi_SQLite_AddDubiousFaceData);
        case 60: {
            auto f = record<DubiousFaceData>();
            return counted<DubiousFaceData>(
                "SelectDubiousFaceData", false, true, [&](int32_t n, DubiousFaceData *a) {
                    return kovi_SQLite_SelectDubiousFaceData(db, f.get(), n, a);
                });
        }
        case 61: {
            auto f = record<DubiousFaceData>();
            return returned<DubiousFaceData>("SelectDubiousFaceDataSave", INT32_MAX, false,
                                             [&](int32_t *n, DubiousFaceData **a) {
                                                 return kovi_SQLite_SelectDubiousFaceDataSave(
                                                     db, f.get(), n, a);
                                             });
        }
        case 62: {
            auto r = record<DubiousFaceData>();
            std::string key = text();
            return modified("UpdateDubiousFaceData",
                            kovi_SQLite_UpdateDubiousFaceData(db, key.c_str(), r.get()));
        }
        case 63:
            return remove<DubiousFaceData>("DelDubiousFaceData", kovi_SQLite_DelDubiousFaceData);
        case 64:
            return modified("DelAllDubiousFaceData",
                            kovi_SQLite_DelAllDubiousFaceData(db, integer()));
        case 65:
            return add<TargetFaceData>("AddTargetFaceData", kovi_SQLite_AddTargetFaceData);
        case 66: {
            auto f = record<TargetFaceData>();
            return returned<TargetFaceData>(
                "SelectTargetFaceDataSave", INT32_MAX, false, [&](int32_t *n, TargetFaceData **a) {
                    return kovi_SQLite_SelectTargetFaceDataSave(db, f.get(), n, a);
                });
        }
        case 67: {
            auto r = record<TargetFaceData>();
            std::string key = text();
            return modified("UpdateTargetFaceData",
                            kovi_SQLite_UpdateTargetFaceData(db, key.c_str(), r.get()));
        }
        case 68:
            return remove<TargetFaceData>("DelTargetFaceData", kovi_SQLite_DelTargetFaceData);
        case 69:
            return modified("DelAllTargetFaceData",
                            kovi_SQLite_DelAllTargetFaceData(db, integer()));
        // Recordings
        case 70:
            return add<RecordData>("AddRecordData", kovi_SQLite_AddRecordData);
        case 71: {
            auto r = record<RecordData>();
            std::string dev = text(), start = text();
            return modified(
                "UpdateRecordData",
                kovi_SQLite_UpdateRecordData(db, dev.c_str(), integer(), start.c_str(), r.get()));
        }
        case 72: {
            auto f = record<RecordData>();
            return returned<RecordData>(
                "SelectRecordDataSave", 100, false, [&](int32_t *n, RecordData **a) {
                    return kovi_SQLite_SelectRecordDataSave(db, f.get(), n, a);
                });
        }
        case 73:
            return remove<RecordData>("DelRecordData", kovi_SQLite_DelRecordData);
        // Right tables, under any name
        case 74:
            return modified("AddUserRightTab", kovi_SQLite_AddUserRightTab(db, name()));
        case 75: {
            // The first name is drawn in a statement of its own because C++ does not fix the order
            // in which arguments are evaluated. With two name() calls in one argument list, the
            // same input could mean a different program under another compiler. The pointer stays
            // good while the second name is inserted.
            const char *from = name();
            return modified("UpdateUserRightTab", kovi_SQLite_UpdateUserRightTab(db, from, name()));
        }
        case 76:
            return modified("DelUserRightTab", kovi_SQLite_DelUserRightTab(db, name()));
        case 77: {
            const char *table = name();
            return modified("AddRightData", kovi_SQLite_AddRightData(db, table, integer()));
        }
        case 78: {
            const char *table = name();
            int32_t right = integer(), id = integer();
            return modified("AddRightDataEx", kovi_SQLite_AddRightDataEx(db, table, right, id));
        }
        case 79: {
            const char *table = name();
            int32_t right = integer();
            // The only list of integers that is held to zeros past its rows, hence the true for
            // zeroFilled.
            return counted<int32_t>("SelectRightData", false, true, [&](int32_t n, int32_t *k) {
                return kovi_SQLite_SelectRightData(db, right, n, k, table);
            });
        }
        case 80: {
            const char *table = name();
            int32_t id = integer(), right = integer();
            // Updating and deleting share this step. The value of right is drawn before the choice
            // and goes unused when the row is deleted.
            if (in_.ConsumeBool())
                return modified("UpdateRightData",
                                kovi_SQLite_UpdateRightData(db, id, right, table));
            return modified("DelRightData", kovi_SQLite_DelRightData(db, id, table));
        }
    }
}

// The rest, less often: the transaction calls, CreateTab, the calls that keep no data,
// a short-lived second handle, and copies into records of another family than the
// last query's.
void otherStep(Program &program, FuzzedDataProvider &in) {
    // Everything drawn here runs between the steps of the program, on the same connection except
    // for case 7. The number 5 has no case of its own and falls to the default.
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 6: {
            // Both must give 0 while the main connection is open, and the steps that follow go on
            // using that connection.
            if (kovi_SQLite_Initialize() != 0 || kovi_SQLite_UnInitialize() != 0)
                fail("Initialize or UnInitialize gave -1", "Initialize");
            const MsgCallback none = nullptr;
            if (kovi_SQLite_SetMsgCallback(db, none, nullptr) != -1)
                fail("a null callback was taken", "SetMsgCallback");
            return;
        }
        case 7: {
            // A handle of its own on another in-memory database, called back as it
            // disconnects; the one every input runs on stays connected.
            // Connecting makes the executable's directory the current one again.
            DbContext *second = nullptr;
            // With a null buffer getcwd allocates the string itself, so it is given back with
            // free. If it fails, the return to the directory is skipped.
            char *here = getcwd(nullptr, 0);
            if (kovi_SQLite_Connect(":memory:", &second) != 0) fail("cannot connect", "Connect");
            if (here && chdir(here) != 0) fail("cannot return to the directory", "chdir");
            std::free(here);
            // The callback is a plain function pointer, so the lambda cannot capture anything and
            // has to count in a static variable. That variable keeps its value between calls, so
            // it is set to 0 each time.
            static int calls;
            calls = 0;
            if (kovi_SQLite_SetMsgCallback(
                    second, [](DbContext *, int32_t, int32_t, int32_t, void *) { ++calls; },
                    nullptr) != 0)
                fail("the callback was refused", "SetMsgCallback");
            if (kovi_SQLite_DisConnect(second) != 0) fail("DisConnect gave -1", "DisConnect");
            if (calls != 1) fail("the callback did not come once", "DisConnect");
            // The handle is deliberately used again after its disconnect: a second disconnect must
            // give 0 and a call that needs the database must give -1.
            if (kovi_SQLite_DisConnect(second) != 0 || kovi_SQLite_CreateTab(second) != -1)
                fail("a disconnected handle did not do nothing", "DisConnect");
            return;
        }
        case 0: {
            // Either code will do here, since the tables may already exist. reset() is stricter,
            // because it drops record_tab first and can then insist on 0.
            int32_t rc = kovi_SQLite_CreateTab(db);
            if (rc != 0 && rc != -1) fail("CreateTab gave neither 0 nor -1", "CreateTab");
            return;
        }
        case 1:
            // An input may begin several times without an end in between, and each of these calls
            // must still give 0. Ending is allowed to give -1.
            if (kovi_SQLite_BeginTransaction(db) != 0) fail("Begin gave -1", "BeginTransaction");
            return;
        case 2: {
            int32_t rc = kovi_SQLite_EndTransaction(db);
            if (rc != 0 && rc != -1) fail("End gave neither 0 nor -1", "EndTransaction");
            return;
        }
        case 3:
            return program.strayCopy<OrgData>("SelectOrgData stray", kovi_SQLite_SelectOrgData);
        case 4:
            return program.strayCopy<AlarmInfoData>("SelectAlarmInfoData stray",
                                                    kovi_SQLite_SelectAlarmInfoData);
        default:
            return program.strayCopy<LogData>("SelectLogData stray", kovi_SQLite_SelectLogData);
    }
}

// Back to the thirteen empty tables, with no cached rows: the tables the last input
// may have changed are dropped and made again.
void reset(bool first) {
    // The results of these drops are ignored: many of the names never became a table, and some
    // were dropped by the input itself. The call meant for right tables is used on the fixed ones
    // too.
    for (const std::string &n : names) kovi_SQLite_DelUserRightTab(db, n.c_str());
    for (const std::string &n : touched) kovi_SQLite_DelUserRightTab(db, n.c_str());
    if (first)
        for (const char *n : kFixedTables) kovi_SQLite_DelUserRightTab(db, n);
    // Worked out before the two sets are cleared below. An input that touched no table leaves them
    // as they are, which spares the next one the cost of making them again.
    bool changed = first || !names.empty() || !touched.empty();
    // CreateTab gives 0 when it made record_tab, the last of its tables.
    if (changed) kovi_SQLite_DelUserRightTab(db, "record_tab");
    names.clear();
    touched.clear();
    clearPools();
    if (changed && kovi_SQLite_CreateTab(db) != 0)
        fail("the tables could not be made again", "CreateTab");
    LoginData none;
    // The query runs on login_tab, which is empty by now, so it replaces whatever rows the last
    // input's query had left cached with none. Neither the record nor the result is looked at.
    kovi_SQLite_SelectLoginData(db, &none);
    // An input may stop after a begin without reaching an end. Closing the transaction here keeps
    // it from running on into the next input; with none open the result does not matter.
    kovi_SQLite_EndTransaction(db);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Connecting makes the executable's directory the current one; the fuzzer's own
    // relative paths must keep meaning what they did.
    char *here = getcwd(nullptr, 0);
    // Runs once per process, before the first input. Without a connection no step could work, so
    // failing here ends the run straight away.
    if (kovi_SQLite_Connect(":memory:", &db) != 0) fail("cannot connect", "Connect");
    if (here && chdir(here) != 0) fail("cannot return to the directory", "chdir");
    std::free(here);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // True for the first input of the process only, when reset() must drop the fixed tables by
    // list because no step has recorded any yet.
    static bool first = true;
    // The clean-up comes before the input instead of after it, so each input starts from the same
    // tables whatever the last one left behind.
    reset(first);
    first = false;
    FuzzedDataProvider in(data, size);
    Program program(in);
    while (!program.done()) {
        // One turn in sixteen goes to otherStep(), which keeps transactions, second handles and
        // stray copies rare enough for the ordinary steps to build up rows between them.
        if (in.ConsumeIntegralInRange(0, 15) == 0)
            otherStep(program, in);
        else
            program.step();
    }
    // libFuzzer expects 0 from an input that ran normally. A failed check is reported through
    // fail(), not through this value.
    return 0;
}
