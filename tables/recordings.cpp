// The recording index: one row per recorded file in record_tab. A recording is added
// when it starts (no end time, length 0) and completed when it ends; listings show
// completed recordings only, at most 100 at a time. Times are text compared byte by
// byte, so ranges hold for one fixed-width, year-first form.
#include "frame/family.h"

namespace drelm {
namespace {

constexpr Column kColumns[] = {
    DRELM_FIELD(RecordData, devId),     DRELM_FIELD(RecordData, chanNo),
    DRELM_FIELD(RecordData, source),    DRELM_FIELD(RecordData, recordType),
    DRELM_FIELD(RecordData, startTime), DRELM_FIELD(RecordData, endTime),
    DRELM_FIELD(RecordData, path),      DRELM_FIELD(RecordData, fileLength),
    DRELM_FIELD(RecordData, facType),
};
// The path column is declared narrower than the field, but its cells are copied back
// to the field's full width: every path the add stored comes back whole.
constexpr Table kRecordings = describeTable<RecordData>("record_tab", kColumns);

constexpr int32_t kListLimit = 100;

// The listing: startTime and endTime bound a range of start times, both included;
// a chanNo or recordType of -1 leaves it out, 0 is compared like any value.
constexpr Rule kListFilter[] = {
    when(DRELM_FIELD(RecordData, devId), Test::TextSet),
    when(DRELM_FIELD(RecordData, chanNo), Test::NotMinusOne),
    when(DRELM_FIELD(RecordData, startTime), Test::TextSet, Op::Ge),
    when(DRELM_FIELD_AS(RecordData, endTime, "startTime"), Test::TextSet, Op::Le),
    when(DRELM_FIELD(RecordData, recordType), Test::NotMinusOne),
};

// The delete compares both times for equality and leaves chanNo 0 out.
constexpr Rule kDeleteFilter[] = {
    when(DRELM_FIELD(RecordData, devId), Test::TextSet),
    when(DRELM_FIELD(RecordData, chanNo), Test::NonZero),
    when(DRELM_FIELD(RecordData, startTime), Test::TextSet),
    when(DRELM_FIELD(RecordData, endTime), Test::TextSet),
};

// A delete that sets nothing deletes nothing.
constexpr Family kFamily = {kRecordings, kListFilter, kDeleteFilter, EmptyFilter::DeletesNothing};

constexpr Column kCompletion[] = {
    DRELM_FIELD(RecordData, endTime),
    DRELM_FIELD(RecordData, fileLength),
};

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddRecordData(DbContext *h, const RecordData *rec) {
    return addRecord(h, kFamily, rec);
}

// Completes the recordings of one device channel that started at startTime; only the
// record's endTime and fileLength are read.
DRELM_API int32_t kovi_SQLite_UpdateRecordData(DbContext *h, const char *devKey, int32_t chanNo,
                                               const char *startTime, const RecordData *rec) {
    if (!rec || !devKey || !startTime || chanNo < 0) return -1;
    if (devKey[0] == '\0' || startTime[0] == '\0') return -1;
    return modifying(h, [&](Connection &c) {
        return c.run(Sql::update(kRecordings, kCompletion, rec)
                         .where("devId", Op::Eq, devKey)
                         .where("chanNo", Op::Eq, chanNo)
                         .where("startTime", Op::Eq, startTime));
    });
}

DRELM_API int32_t kovi_SQLite_SelectRecordDataSave(DbContext *h, const RecordData *filter,
                                                   int32_t *count, RecordData **array) {
    if (!filter) return -1;
    return returnArray(
        h, kRecordings, count, array,
        [&](Connection &c) {
            // Rows beyond the limit are never returned, so they are not read either.
            return queryRows(c, Sql::selectAll(kRecordings)
                                    .where("fileLength", Op::Gt, 0)
                                    .where(kListFilter, filter)
                                    .text(" LIMIT ")
                                    .param(kListLimit));
        },
        kListLimit);
}

DRELM_API int32_t kovi_SQLite_DelRecordData(DbContext *h, const RecordData *filter) {
    return deleteFiltered(h, kFamily, filter);
}

}  // extern "C"
