// The recording index: one row per recorded file in record_tab. A recording is added
// when it starts (no end time, length 0) and completed when it ends; listings show
// completed recordings only, at most 100 at a time. Times are text compared byte by
// byte, so ranges hold for one fixed-width, year-first form.
#include "tables/tables.h"

namespace drelm {
namespace {

// The completion sets the end time and length of the recordings of one device channel
// that started at one time.
constexpr Forms kCompletion = 1;

constexpr int32_t kListLimit = 100;

// The listing: startTime and endTime bound a range of start times, both included (each
// bound alone too); a chanNo or recordType of -1 leaves it out, 0 is compared like any
// value; only recordings with a length are listed. The delete compares both times for
// equality and leaves chanNo 0 out. The path column is declared narrower than the
// field, but its cells are copied back to the field's full width: every path the add
// stored comes back whole.
constexpr FieldBinding kColumns[] = {
    DRELM_COLUMN(RecordData, devId).filters(Test::TextSet).keyOf(kCompletion),
    DRELM_COLUMN(RecordData, chanNo)
        .selects(Test::NotMinusOne)
        .deletes(Test::NonZero)
        .keyOf(kCompletion),
    DRELM_COLUMN(RecordData, source),
    DRELM_COLUMN(RecordData, recordType).selects(Test::NotMinusOne),
    DRELM_COLUMN(RecordData, startTime)
        .selects(Test::TextSet, Op::Ge)
        .deletes(Test::TextSet)
        .keyOf(kCompletion),
    DRELM_COLUMN_AS(RecordData, endTime, "startTime").filterOnly().selects(Test::TextSet, Op::Le),
    DRELM_COLUMN(RecordData, endTime).deletes(Test::TextSet).setBy(kCompletion),
    DRELM_COLUMN(RecordData, path),
    DRELM_COLUMN(RecordData, fileLength).selects(Test::AgainstZero, Op::Gt).setBy(kCompletion),
    DRELM_COLUMN(RecordData, facType),
};

}  // namespace

// The table as kovi_SQLite_CreateTab makes it: the text is part of the file format.
extern const TableSchema kRecordingsSchema = {
    "record_tab",
    "( id INTEGER PRIMARY KEY, devId VARCHAR(64), chanNo INTEGER, source INTEGER, "
    "\t\t\t\t\t\t\t  recordType INTEGER, startTime VARCHAR(64), endTime VARCHAR(64), path "
    "VARCHAR(256), fileLength INTEGER, facType VARCHAR(16))"};
// A delete that sets nothing deletes nothing.
const Table kRecordings =
    describeTable<RecordData>(kRecordingsSchema.name, kColumns, EmptyFilter::DeletesNothing);

}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddRecordData(DbContext *h, const RecordData *rec) {
    return addRecord(h, __func__, kRecordings, rec);
}

// Completes the recordings of one device channel that started at startTime; only the
// record's endTime and fileLength are read.
DRELM_API int32_t kovi_SQLite_UpdateRecordData(DbContext *h, const char *devKey, int32_t chanNo,
                                               const char *startTime, const RecordData *rec) {
    if (!rec || !devKey || !startTime || chanNo < 0) return -1;
    if (devKey[0] == '\0' || startTime[0] == '\0') return -1;
    return updateRecords(h, __func__, kRecordings, kCompletion, rec, {devKey, chanNo, startTime});
}

// Rows beyond the limit are never returned, so they are not read either.
DRELM_API int32_t kovi_SQLite_SelectRecordDataSave(DbContext *h, const RecordData *filter,
                                                   int32_t *count, RecordData **array) {
    if (!filter) return -1;
    return returnArray(
        h, __func__, kRecordings, count, array,
        [&] { return filteredListing(kRecordings, filter).limit(kListLimit); }, kListLimit);
}

DRELM_API int32_t kovi_SQLite_DelRecordData(DbContext *h, const RecordData *filter) {
    return deleteFiltered(h, __func__, kRecordings, filter);
}

}  // extern "C"
