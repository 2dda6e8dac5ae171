// Fuzz target: arbitrary bytes opened as the database file. Every select runs on it,
// then every update (and an add and a delete per family) with the first row each
// select found as its record and keys, then the selects again; then the handle is
// closed. Whatever the file holds (damaged pages, tables of other columns and types,
// huge or binary cells), every call must give a documented result and every record
// read back must be well formed. A file that is no database, or whose schema cannot be
// read, is recovered by the connect first, so that the recovery is fuzzed too.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "records.h"

namespace {

using fuzz::checkRecord;
using fuzz::fail;

// Set once by LLVMFuzzerInitialize, before the first input runs. Each input is written under this
// same name, which is why removeFiles has to clear what the one before it left.
std::string path;
// The helper returned() releases arrays through this handle, because its callers pass the handle
// only inside their lambdas. It has to be set before selectAll runs.
DbContext *current = nullptr;  // the handle of the input being run

// At most this many records are copied from one select.
constexpr int32_t kMostRecords = 200;

// Count-then-copy, asking for one entry more than the rows when they all fit: a
// record there must come back zero, and a key there (key lookups do not zero-fill)
// untouched.
template <class Element, class Run>
std::vector<Element> counted(const char *call, Run &&run, bool zeroFilled = true) {
    // With room for 0 entries and no array, the call only counts. A negative count is a failure
    // here even when the file is damaged, and 0 rows ends the check without a copying call.
    int32_t rows = run(0, static_cast<Element *>(nullptr));
    if (rows < 0) fail("the counting call gave no row count", call);
    if (rows == 0) return {};
    // With 3 rows, count is 3 and 4 entries are asked for, so the fourth shows what happens past
    // the rows. With 200 rows or more, exactly 200 are asked for and there is no entry past them
    // to check.
    int32_t count = rows < kMostRecords ? rows : kMostRecords;
    std::vector<Element> copied(static_cast<size_t>(count) + 1);
    // The fill is neither zero nor a likely value, so an entry the call zeroed can be told from
    // one it never wrote.
    std::memset(copied.data(), 0xA5, copied.size() * sizeof(Element));
    int32_t asked = rows < kMostRecords ? count + 1 : count;
    if (run(asked, copied.data()) != 0) fail("the copying call gave a result other than 0", call);
    // Keys are bare integers with no fields to check, so only the entry past the rows is compared:
    // with 0 when the call zero-fills, otherwise with the four fill bytes, which show that it was
    // not written.
    if constexpr (std::is_same<Element, int32_t>::value) {
        if (asked > count) {
            int32_t past;
            std::memset(&past, zeroFilled ? 0 : 0xA5, sizeof past);
            if (copied[static_cast<size_t>(count)] != past) fail("the entry past the rows", call);
        }
    } else {
        fuzz::checkCopied(copied.data(), asked, count, call);
    }
    // Drops the probing entry, so that the caller gets rows only.
    copied.resize(static_cast<size_t>(count));
    return copied;
}

// Runs a select that hands back an array of its own, checks the result, copies the records out and
// releases the array. The limit is the largest count that the call may give; INT32_MAX means that
// only a negative count is out of range.
template <class Record, class Select>
std::vector<Record> returned(const char *call, int32_t limit, Select &&select) {
    // Only the address of this record matters: it marks an array pointer that the select left
    // alone. With no rows the pointer must still be this one, and with rows it must be another one
    // that is not null.
    static Record untouched;
    Record *array = &untouched;
    // A select that returns 0 without setting the count leaves -7, which the range check below
    // catches.
    int32_t count = -7;
    int32_t rc = select(&count, &array);
    if (rc != 0) fail("a select gave -1", call);
    if (count < 0 || count > limit) fail("a count out of range", call);
    if ((count == 0) != (array == &untouched) || !array) fail("count and array disagree", call);
    // The copy is made before the release, since the records are used after the array is gone.
    // With a count of 0 the range is empty and nothing is read from the marker record.
    std::vector<Record> records(array, array + count);
    for (const Record &r : records) checkRecord(r, call);
    // A release with a null handle must give -1 and leave the array as it was, because the real
    // release just after it has to succeed on the same pointer. Both are skipped when there are no
    // rows: the pointer is then the static record, which the library did not allocate.
    if (count > 0 && kovi_SQLite_FreeRecordDataSave(nullptr, array) != -1)
        fail("a release without a handle did not refuse", call);
    // Arrays of all record types go through this one release function, so it has to work whatever
    // type the select returned.
    if (count > 0 && kovi_SQLite_FreeOrgDataSave(current, array) != 0) fail("release failed", call);
    return records;
}

// Gives a zeroed record when the select found nothing, so the updates still run, with zero keys
// and empty texts, on a file whose tables are empty.
template <class Record>
Record firstOf(const std::vector<Record> &records) {
    Record r;
    std::memset(&r, 0, sizeof r);
    if (!records.empty()) r = records.front();
    return r;
}

// A refusal is an acceptable answer, since the file may hold views, triggers that abort or tables
// of other columns. What fails the run is a result outside the two documented ones.
void modified(const char *call, int32_t rc) {
    if (rc != 0 && rc != -1) fail("a modifying call gave neither 0 nor -1", call);
}

// For calls that read one row: 1 means a row, which is then checked, and 0 means none, with the
// record zeroed. The record is not cleared here, and on the second pass it still holds the earlier
// row, so the zeros have to come from the call itself. A result of -1 is a failure.
template <class Record>
void single(const char *call, DbContext *db, int32_t (*read)(DbContext *, Record *), Record &out) {
    int32_t rc = read(db, &out);
    if (rc == 1)
        checkRecord(out, call);
    else if (rc != 0 || !fuzz::allZero(&out, sizeof out))
        fail("a single read gave neither a row nor zeros", call);
}

// The first row of each family's select, used as records and keys by the updates.
struct Rows {
    // The members start out uninitialized. selectAll assigns each of them before using it, so it
    // has to run before updateAll.
    OrgData org;
    DevData dev;
    ChanData chan;
    UserData user;
    LoginData login;
    LocalConfigData local;
    LogData log;
    NodeData node;
    AlarmInfoData alarm;
    RelateChanData related;
    DubiousFaceData dubious;
    TargetFaceData target;
    RecordData record;
};

template <class Record>
Record zero() {
    Record r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// In most families the first select takes a zeroed filter and its first row is kept; a second form
// of the select then takes that row as its filter. The order within a family therefore matters. On
// the second pass the rows are replaced by what the updates left.
void selectAll(DbContext *db, Rows &rows) {
    const OrgData org = zero<OrgData>();
    rows.org = firstOf(counted<OrgData>("SelectOrgData", [&](int32_t n, OrgData *a) {
        return kovi_SQLite_SelectOrgData(db, &org, n, a);
    }));
    returned<OrgData>("SelectOrgDataSave", INT32_MAX, [&](int32_t *n, OrgData **a) {
        return kovi_SQLite_SelectOrgDataSave(db, &rows.org, n, a);
    });

    const DevData dev = zero<DevData>();
    rows.dev =
        firstOf(returned<DevData>("SelectDevDataSave", INT32_MAX, [&](int32_t *n, DevData **a) {
            return kovi_SQLite_SelectDevDataSave(db, &dev, n, a);
        }));
    counted<DevData>("SelectDevData", [&](int32_t n, DevData *a) {
        return kovi_SQLite_SelectDevData(db, &rows.dev, n, a);
    });

    const ChanData chan = zero<ChanData>();
    rows.chan = firstOf(counted<ChanData>("SelectChanData", [&](int32_t n, ChanData *a) {
        return kovi_SQLite_SelectChanData(db, &chan, n, a, 0);
    }));
    returned<ChanData>("SelectChanDataSave", INT32_MAX, [&](int32_t *n, ChanData **a) {
        return kovi_SQLite_SelectChanDataSave(db, &rows.chan, n, a, 1);
    });
    counted<ChanData>("SelectChanDataEx", [&](int32_t n, ChanData *a) {
        return kovi_SQLite_SelectChanDataEx(db, 1, n, a);
    });
    // Passing false tells counted() that key lookups leave the entry past the last key untouched
    // instead of zeroing it.
    counted<int32_t>(
        "GetKeyIdFromChanData",
        [&](int32_t n, int32_t *k) {
            return kovi_SQLite_GetKeyIdFromChanData(db, rows.chan.chanType, rows.chan.devId,
                                                    rows.chan.chanId, n, k);
        },
        false);
    counted<int32_t>(
        "GetKeyIdFromChanDataEx",
        [&](int32_t n, int32_t *k) {
            return kovi_SQLite_GetKeyIdFromChanDataEx(db, rows.chan.devId, n, k);
        },
        false);
    counted<int32_t>(
        "GetMaxKeyIdFromChanData",
        [&](int32_t n, int32_t *k) { return kovi_SQLite_GetMaxKeyIdFromChanData(db, n, k); },
        false);

    const UserData user = zero<UserData>();
    rows.user = firstOf(counted<UserData>("SelectUserData", [&](int32_t n, UserData *a) {
        return kovi_SQLite_SelectUserData(db, &user, n, a);
    }));
    returned<UserData>("SelectUserDataSave", INT32_MAX, [&](int32_t *n, UserData **a) {
        return kovi_SQLite_SelectUserDataSave(db, &rows.user, n, a);
    });

    single("SelectLoginData", db, kovi_SQLite_SelectLoginData, rows.login);
    single("SelectLocalConfigData", db, kovi_SQLite_SelectLocalConfigData, rows.local);

    const LogData log = zero<LogData>();
    rows.log = firstOf(counted<LogData>("SelectLogData", [&](int32_t n, LogData *a) {
        return kovi_SQLite_SelectLogData(db, &log, n, a);
    }));

    const NodeData node = zero<NodeData>();
    rows.node = firstOf(counted<NodeData>("SelectNodeData", [&](int32_t n, NodeData *a) {
        return kovi_SQLite_SelectNodeData(db, &node, n, a);
    }));

    const AlarmInfoData alarm = zero<AlarmInfoData>();
    rows.alarm = firstOf(returned<AlarmInfoData>(
        "SelectAlarmInfoDataSave", INT32_MAX, [&](int32_t *n, AlarmInfoData **a) {
            return kovi_SQLite_SelectAlarmInfoDataSave(db, &alarm, n, a, 1, 0);
        }));
    // Starts negative, so a call that reports success without storing a count is caught.
    int32_t alarms = -7;
    if (kovi_SQLite_GetAlarmCount(db, &rows.alarm, &alarms) != 0 || alarms < 0)
        fail("no count", "GetAlarmCount");
    counted<AlarmInfoData>("SelectAlarmInfoData", [&](int32_t n, AlarmInfoData *a) {
        return kovi_SQLite_SelectAlarmInfoData(db, &rows.alarm, n, a);
    });
    // The same call as the first alarm select, except that its last argument is 1 instead of 0. It
    // may then return at most ten rows, which the limit enforces.
    returned<AlarmInfoData>("SelectAlarmInfoDataSave first ten", 10,
                            [&](int32_t *n, AlarmInfoData **a) {
                                return kovi_SQLite_SelectAlarmInfoDataSave(db, &alarm, n, a, 1, 1);
                            });
    counted<AlarmInfoData>("SelectAlarmInfoDataEx", [&](int32_t n, AlarmInfoData *a) {
        return kovi_SQLite_SelectAlarmInfoDataEx(db, 1, n, a);
    });
    returned<AlarmInfoData>("SelectAlarmInfoDataExSave", 50, [&](int32_t *n, AlarmInfoData **a) {
        return kovi_SQLite_SelectAlarmInfoDataExSave(db, 0, n, a);
    });
    returned<AlarmInfoData>("SelectAlarmInfoDataShowSave", 50, [&](int32_t *n, AlarmInfoData **a) {
        return kovi_SQLite_SelectAlarmInfoDataShowSave(db, 1, rows.alarm.dealType, n, a);
    });
    returned<AlarmInfoData>(
        "SelectAlarmInfoDataChanShowSave", 50, [&](int32_t *n, AlarmInfoData **a) {
            return kovi_SQLite_SelectAlarmInfoDataChanShowSave(db, 1, &rows.alarm, n, a);
        });

    const RelateChanData related = zero<RelateChanData>();
    rows.related =
        firstOf(counted<RelateChanData>("SelectRelateChanData", [&](int32_t n, RelateChanData *a) {
            return kovi_SQLite_SelectRelateChanData(db, &related, n, a);
        }));
    returned<RelateChanData>(
        "SelectRelateChanDataSave", INT32_MAX, [&](int32_t *n, RelateChanData **a) {
            return kovi_SQLite_SelectRelateChanDataSave(db, &rows.related, n, a);
        });

    const DubiousFaceData dubious = zero<DubiousFaceData>();
    rows.dubious = firstOf(
        counted<DubiousFaceData>("SelectDubiousFaceData", [&](int32_t n, DubiousFaceData *a) {
            return kovi_SQLite_SelectDubiousFaceData(db, &dubious, n, a);
        }));
    returned<DubiousFaceData>(
        "SelectDubiousFaceDataSave", INT32_MAX, [&](int32_t *n, DubiousFaceData **a) {
            return kovi_SQLite_SelectDubiousFaceDataSave(db, &rows.dubious, n, a);
        });

    const TargetFaceData target = zero<TargetFaceData>();
    rows.target = firstOf(returned<TargetFaceData>(
        "SelectTargetFaceDataSave", INT32_MAX, [&](int32_t *n, TargetFaceData **a) {
            return kovi_SQLite_SelectTargetFaceDataSave(db, &target, n, a);
        }));

    // Unlike the other filters this one is not all zero: two of its numbers are set to -1 before
    // the call, so it cannot be const. At most 100 records may come back.
    RecordData record = zero<RecordData>();
    record.chanNo = -1;
    record.recordType = -1;
    rows.record =
        firstOf(returned<RecordData>("SelectRecordDataSave", 100, [&](int32_t *n, RecordData **a) {
            return kovi_SQLite_SelectRecordDataSave(db, &record, n, a);
        }));

    // The table is named by the caller here, so one of the names is a table of another family,
    // with columns that are not those of a right table. Unlike the key lookups, this call must
    // zero the entry past the rows.
    for (const char *table : {"rights", "user1", "org_tab"})
        counted<int32_t>("SelectRightData", [&](int32_t n, int32_t *k) {
            return kovi_SQLite_SelectRightData(db, 0, n, k, table);
        });
}

// Feeds the rows found by selectAll back as both keys and new values. Updates come first, while
// the rows they name should still be there; the adds and deletes follow.
void updateAll(DbContext *db, Rows &rows) {
    modified("UpdateOrgData", kovi_SQLite_UpdateOrgData(db, rows.org.orgId, &rows.org));
    modified("UpdateDevData", kovi_SQLite_UpdateDevData(db, rows.dev.devId, &rows.dev));
    modified("UpdateDevDataEx", kovi_SQLite_UpdateDevDataEx(db, rows.dev.userRight));
    modified("UpdateChanData", kovi_SQLite_UpdateChanData(db, rows.chan.chanId, &rows.chan));
    modified("UpdateChanDataEx",
             kovi_SQLite_UpdateChanDataEx(db, rows.chan.chanType, rows.chan.devId, rows.chan.chanId,
                                          &rows.chan));
    modified("UpdateChanDataWithPlan",
             kovi_SQLite_UpdateChanDataWithPlan(db, rows.chan.chanType, rows.chan.devId, 0, 1));
    modified("UpdateChanAlarmRecordPlan", kovi_SQLite_UpdateChanAlarmRecordPlan(
                                              db, rows.chan.chanType, rows.chan.devId, -1, 1, 1));
    modified("UpdateUserData", kovi_SQLite_UpdateUserData(db, nullptr, &rows.user));
    // The node update takes its keys as text while the record holds numbers. Named strings keep
    // the pointers valid for both calls below; a zeroed row gives the key "0".
    std::string nodeKey = std::to_string(rows.node.nodeId),
                devKey = std::to_string(rows.node.devId);
    modified("UpdateNodeData", kovi_SQLite_UpdateNodeData(db, nodeKey.c_str(), devKey.c_str(),
                                                          rows.node.nodeType, &rows.node));
    modified("UpdateNodeData by device",
             kovi_SQLite_UpdateNodeData(db, nullptr, devKey.c_str(), 0, &rows.node));
    modified("UpdateAlarmInfoData",
             kovi_SQLite_UpdateAlarmInfoData(db, rows.alarm.gId, &rows.alarm));
    modified("UpdateAlarmInfoData by channel",
             kovi_SQLite_UpdateAlarmInfoData(db, "", &rows.alarm));
    modified("UpdateRelateChanData",
             kovi_SQLite_UpdateRelateChanData(db, rows.related.gId, &rows.related));
    modified("UpdateDubiousFaceData",
             kovi_SQLite_UpdateDubiousFaceData(db, rows.dubious.gId, &rows.dubious));
    modified("UpdateTargetFaceData",
             kovi_SQLite_UpdateTargetFaceData(db, rows.target.gId, &rows.target));
    modified("UpdateRecordData",
             kovi_SQLite_UpdateRecordData(db, rows.record.devId, rows.record.chanNo,
                                          rows.record.startTime, &rows.record));
    modified("UpdateRightData", kovi_SQLite_UpdateRightData(db, 1, 1, "rights"));
    // Runs after the update that names the table "rights". The new name holds a space, which SQL
    // accepts only in a quoted name. The second selectAll still asks for "rights" and must get a
    // row count of 0 or more even if the table has moved.
    modified("UpdateUserRightTab", kovi_SQLite_UpdateUserRightTab(db, "rights", "rights moved"));

    // An add and a delete per family, into whatever the file is.
    modified("AddOrgData", kovi_SQLite_AddOrgData(db, &rows.org));
    // Each delete takes the record just added, so it can find a row even when the file had none.
    modified("DelOrgData", kovi_SQLite_DelOrgData(db, &rows.org));
    modified("AddDevData", kovi_SQLite_AddDevData(db, &rows.dev));
    modified("DelDevData", kovi_SQLite_DelDevData(db, &rows.dev));
    modified("AddChanData", kovi_SQLite_AddChanData(db, &rows.chan));
    modified("DelChanData", kovi_SQLite_DelChanData(db, &rows.chan));
    modified("AddUserData", kovi_SQLite_AddUserData(db, &rows.user));
    modified("DelUserData", kovi_SQLite_DelUserData(db, &rows.user));
    modified("AddLoginData", kovi_SQLite_AddLoginData(db, &rows.login));
    modified("AddLocalConfigData", kovi_SQLite_AddLocalConfigData(db, &rows.local));
    modified("AddLogData", kovi_SQLite_AddLogData(db, &rows.log));
    modified("DelLogData", kovi_SQLite_DelLogData(db, &rows.log));
    modified("AddNodeData", kovi_SQLite_AddNodeData(db, &rows.node));
    modified("DelNodeData", kovi_SQLite_DelNodeData(db, &rows.node));
    modified("AddAlarmInfoData", kovi_SQLite_AddAlarmInfoData(db, &rows.alarm));
    modified("DelAlarmInfoData", kovi_SQLite_DelAlarmInfoData(db, &rows.alarm));
    modified("AddRelateChanData", kovi_SQLite_AddRelateChanData(db, &rows.related));
    modified("DelRelateChanData", kovi_SQLite_DelRelateChanData(db, &rows.related));
    modified("AddDubiousFaceData", kovi_SQLite_AddDubiousFaceData(db, &rows.dubious));
    modified("DelDubiousFaceData", kovi_SQLite_DelDubiousFaceData(db, &rows.dubious));
    modified("AddTargetFaceData", kovi_SQLite_AddTargetFaceData(db, &rows.target));
    modified("DelTargetFaceData", kovi_SQLite_DelTargetFaceData(db, &rows.target));
    modified("AddRecordData", kovi_SQLite_AddRecordData(db, &rows.record));
    modified("DelRecordData", kovi_SQLite_DelRecordData(db, &rows.record));
    // Comes before the next call, which adds a right to this table.
    modified("AddUserRightTab", kovi_SQLite_AddUserRightTab(db, "user1"));
    modified("AddRightData", kovi_SQLite_AddRightData(db, "user1", 2));
    // Comes last, so the calls above have already met the file without the tables this may add.
    modified("CreateTab", kovi_SQLite_CreateTab(db));
}

}  // namespace

// libFuzzer calls this once before any input. The scratch directory goes under TMPDIR if that is
// set and not empty, else under /dev/shm when it is writable, which keeps the many small files in
// memory, else under /tmp.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *base = std::getenv("TMPDIR");
    std::string root = base && *base ? base : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = root + "/drelm-fuzz-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, NUL-terminated copy.
    // Each process gets a directory of its own, so fuzzers running in parallel do not share a
    // file.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) fail("no scratch directory", "mkdtemp");
    path = std::string(buffer.data()) + "/fuzz.db";
    return 0;
}

// The file and whatever was made beside it, all named after it: SQLite's journal (or
// write-ahead log, which a file may ask for), the library's lock and damage marker, and
// a recovery's damaged file kept, its scratch files and new store.
void removeFiles() {
    // Matching by prefix catches the companions without listing them: for "fuzz.db" it also
    // removes "fuzz.db-journal" and "fuzz.db-wal". A name shorter than the prefix simply compares
    // unequal.
    const std::filesystem::path file(path);
    const std::string name = file.filename().string();
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(file.parent_path(), error))
        if (entry.path().filename().string().compare(0, name.size(), name) == 0)
            std::filesystem::remove(entry.path(), error);
}

// One input goes through the whole life of a handle: write the file, connect, select, update,
// select again, end the transaction, disconnect. A broken check ends in fail().
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Needed before writing, since an input whose connect fails returns without cleaning up. A
    // journal or write-ahead log left beside the new file could be applied to it by SQLite, and
    // the result would then depend on the input before.
    removeFiles();
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) fail("cannot write the file", "fopen");
    // An empty input skips the write, as its data pointer may be null. The file stays at zero
    // bytes, which SQLite takes for a new, empty database.
    if (size && std::fwrite(data, 1, size, file) != size) fail("cannot write the file", "fwrite");
    // Closing flushes the buffered bytes, so the connect sees the whole input.
    std::fclose(file);

    // Connecting makes the executable's directory the current one; the fuzzer's own
    // relative paths must keep meaning what they did.
    char *here = getcwd(nullptr, 0);
    DbContext *db = nullptr;
    int32_t rc = kovi_SQLite_Connect(path.c_str(), &db);
    // Done before the result is looked at, so that a failed connect also leaves the process in its
    // old directory.
    if (here && chdir(here) != 0) fail("cannot return to the directory", "chdir");
    std::free(here);
    // Refusing the file is a valid outcome, and there is no handle to go on with.
    if (rc != 0) return 0;

    current = db;
    Rows rows;
    selectAll(db, rows);
    updateAll(db, rows);
    // Reads through the same handle before the transaction is ended, so rows just written,
    // committed or still pending, must also come back well formed.
    selectAll(db, rows);
    // Both give -1 at most, when what was pending could not be committed.
    rc = kovi_SQLite_EndTransaction(db);
    if (rc != 0 && rc != -1) fail("neither 0 nor -1", "EndTransaction");
    // Runs even when ending the transaction gave -1, so the handle is closed on that path too.
    rc = kovi_SQLite_DisConnect(db);
    if (rc != 0 && rc != -1) fail("neither 0 nor -1", "DisConnect");
    removeFiles();
    return 0;
}
