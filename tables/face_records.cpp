// Face records of alarms: dubious faces (dubiousface_tab) and matched target faces
// (targetface_tab), each row under its alarm's gId. Scores travel at six decimals
// (the Score kind), so a stored score is found again by a filter score that writes as
// the same six-decimal text. sex is a signed 8-bit number.
#include "tables/tables.h"

namespace drelm {
namespace {

// Each table's one update form, by its alarm key: every dubious face of the alarm gets
// the same values and stays under the alarm; the target update sets every column, gId
// included, so it can move faces to another alarm.
constexpr Forms kUpdate = 1;

// Selects and deletes alike.
constexpr FieldBinding kDubiousColumns[] = {
    DRELM_COLUMN(DubiousFaceData, gId).filters(Test::TextSet).keyOf(kUpdate),
    DRELM_COLUMN(DubiousFaceData, dubiousId).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(DubiousFaceData, count).filters(Test::NonZero).setBy(kUpdate),
    DRELM_COLUMN(DubiousFaceData, rtCount).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(DubiousFaceData, capRect).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(DubiousFaceData, imagePath).filters(Test::TextSet).setBy(kUpdate),
};

// A delete goes by the same fields as a select but sex, so a sex alone never deletes.
constexpr FieldBinding kTargetColumns[] = {
    DRELM_COLUMN(TargetFaceData, gId).filters(Test::TextSet).setBy(kUpdate).keyOf(kUpdate),
    DRELM_COLUMN(TargetFaceData, personId).filters(Test::NonZero).setBy(kUpdate),
    DRELM_COLUMN(TargetFaceData, score).filters(Test::NonZero).setBy(kUpdate),
    DRELM_COLUMN(TargetFaceData, sex).selects(Test::NonZero).setBy(kUpdate),
    DRELM_COLUMN(TargetFaceData, name).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(TargetFaceData, phone).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(TargetFaceData, tel).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(TargetFaceData, cardId).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(TargetFaceData, address).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(TargetFaceData, imagePath).filters(Test::TextSet).setBy(kUpdate),
};

}  // namespace

// The table as kovi_SQLite_CreateTab makes it: the text is part of the file format.
extern const TableSchema kDubiousFacesSchema = {
    "dubiousface_tab",
    "( id INTEGER PRIMARY KEY, gId VARCHAR(64), dubiousId VARCHAR(64), count INTEGER, rtCount "
    "VARCHAR(64), \t\t\t\t\t\t\t  capRect  VARCHAR(512), imagePath VARCHAR(1024) )"};
// A filter that sets nothing selects every face but deletes none.
const Table kDubiousFaces = describeTable<DubiousFaceData>(
    kDubiousFacesSchema.name, kDubiousColumns, EmptyFilter::DeletesNothing);
// The table as kovi_SQLite_CreateTab makes it: the text is part of the file format.
extern const TableSchema kTargetFacesSchema = {
    "targetface_tab",
    "( id INTEGER PRIMARY KEY, gId VARCHAR(64), personId INTEGER, score float, "
    "\t\t\t\t\t\t\t  sex  INTEGER, name VARCHAR(31) , phone VARCHAR(32) , tel VARCHAR(32), "
    "cardId VARCHAR(64), \t\t\t\t\t\t\t  address VARCHAR(255), imagePath VARCHAR(256))"};
const Table kTargetFaces = describeTable<TargetFaceData>(kTargetFacesSchema.name, kTargetColumns,
                                                         EmptyFilter::DeletesNothing);

}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddDubiousFaceData(DbContext *h, const DubiousFaceData *rec) {
    return addRecord(h, __func__, kDubiousFaces, rec);
}

DRELM_API int32_t kovi_SQLite_SelectDubiousFaceData(DbContext *h, const DubiousFaceData *filter,
                                                    int32_t count, DubiousFaceData *array) {
    return selectCounted(h, __func__, kDubiousFaces, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_SelectDubiousFaceDataSave(DbContext *h, const DubiousFaceData *filter,
                                                        int32_t *count, DubiousFaceData **array) {
    return selectReturned(h, __func__, kDubiousFaces, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_UpdateDubiousFaceData(DbContext *h, const char *key,
                                                    const DubiousFaceData *rec) {
    return updateByTextKey(h, __func__, kDubiousFaces, kUpdate, key, rec);
}

DRELM_API int32_t kovi_SQLite_DelDubiousFaceData(DbContext *h, const DubiousFaceData *filter) {
    return deleteFiltered(h, __func__, kDubiousFaces, filter);
}

DRELM_API int32_t kovi_SQLite_DelAllDubiousFaceData(DbContext *h, int32_t confirm) {
    return deleteAll(h, __func__, kDubiousFaces, confirm);
}

DRELM_API int32_t kovi_SQLite_AddTargetFaceData(DbContext *h, const TargetFaceData *rec) {
    return addRecord(h, __func__, kTargetFaces, rec);
}

DRELM_API int32_t kovi_SQLite_SelectTargetFaceDataSave(DbContext *h, const TargetFaceData *filter,
                                                       int32_t *count, TargetFaceData **array) {
    return selectReturned(h, __func__, kTargetFaces, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_UpdateTargetFaceData(DbContext *h, const char *key,
                                                   const TargetFaceData *rec) {
    return updateByTextKey(h, __func__, kTargetFaces, kUpdate, key, rec);
}

DRELM_API int32_t kovi_SQLite_DelTargetFaceData(DbContext *h, const TargetFaceData *filter) {
    return deleteFiltered(h, __func__, kTargetFaces, filter);
}

DRELM_API int32_t kovi_SQLite_DelAllTargetFaceData(DbContext *h, int32_t confirm) {
    return deleteAll(h, __func__, kTargetFaces, confirm);
}

}  // extern "C"
