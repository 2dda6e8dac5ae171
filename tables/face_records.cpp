// Face records of alarms: dubious faces (dubiousface_tab) and matched target faces
// (targetface_tab), each row under its alarm's gId. Scores travel at six decimals
// (the column description's Score kind), so a stored score is found again by a filter
// score that writes as the same six-decimal text. sex is a signed 8-bit number.
#include "frame/family.h"

namespace drelm {
namespace {

constexpr Column kDubiousColumns[] = {
    DRELM_FIELD(DubiousFaceData, gId),     DRELM_FIELD(DubiousFaceData, dubiousId),
    DRELM_FIELD(DubiousFaceData, count),   DRELM_FIELD(DubiousFaceData, rtCount),
    DRELM_FIELD(DubiousFaceData, capRect), DRELM_FIELD(DubiousFaceData, imagePath),
};

// Selects and deletes alike.
constexpr Rule kDubiousFilter[] = {
    when(DRELM_FIELD(DubiousFaceData, gId), Test::TextSet),
    when(DRELM_FIELD(DubiousFaceData, count), Test::NonZero),
    when(DRELM_FIELD(DubiousFaceData, dubiousId), Test::TextSet),
    when(DRELM_FIELD(DubiousFaceData, rtCount), Test::TextSet),
    when(DRELM_FIELD(DubiousFaceData, capRect), Test::TextSet),
    when(DRELM_FIELD(DubiousFaceData, imagePath), Test::TextSet),
};

// Every face of the alarm gets the same values; the faces stay under the alarm.
constexpr Column kDubiousUpdated[] = {
    DRELM_FIELD(DubiousFaceData, dubiousId), DRELM_FIELD(DubiousFaceData, count),
    DRELM_FIELD(DubiousFaceData, rtCount),   DRELM_FIELD(DubiousFaceData, capRect),
    DRELM_FIELD(DubiousFaceData, imagePath),
};

// The update sets every column, gId included: it can move faces to another alarm.
constexpr Column kTargetColumns[] = {
    DRELM_FIELD(TargetFaceData, gId),     DRELM_FIELD(TargetFaceData, personId),
    DRELM_FIELD(TargetFaceData, score),   DRELM_FIELD(TargetFaceData, sex),
    DRELM_FIELD(TargetFaceData, name),    DRELM_FIELD(TargetFaceData, phone),
    DRELM_FIELD(TargetFaceData, tel),     DRELM_FIELD(TargetFaceData, cardId),
    DRELM_FIELD(TargetFaceData, address), DRELM_FIELD(TargetFaceData, imagePath),
};

// The target filter; a delete goes by the same fields but sex, so a sex alone never
// deletes.
constexpr Rule kTargetMatch[] = {
    when(DRELM_FIELD(TargetFaceData, gId), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, personId), Test::NonZero),
    when(DRELM_FIELD(TargetFaceData, score), Test::NonZero),
};
constexpr Rule kTargetSex[] = {when(DRELM_FIELD(TargetFaceData, sex), Test::NonZero)};
constexpr Rule kTargetPerson[] = {
    when(DRELM_FIELD(TargetFaceData, name), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, phone), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, tel), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, cardId), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, address), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, imagePath), Test::TextSet),
};

// A filter that sets nothing selects every face but deletes none.
constexpr Family kDubious = {describeTable<DubiousFaceData>("dubiousface_tab", kDubiousColumns),
                             kDubiousFilter, kDubiousFilter, EmptyFilter::DeletesNothing};
constexpr Family kTargets = {describeTable<TargetFaceData>("targetface_tab", kTargetColumns),
                             Filter(kTargetMatch, kTargetSex, kTargetPerson),
                             Filter(kTargetMatch, kTargetPerson), EmptyFilter::DeletesNothing};

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddDubiousFaceData(DbContext *h, const DubiousFaceData *rec) {
    return addRecord(h, kDubious, rec);
}

DRELM_API int32_t kovi_SQLite_SelectDubiousFaceData(DbContext *h, const DubiousFaceData *filter,
                                                    int32_t count, DubiousFaceData *array) {
    return selectCounted(h, kDubious, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_SelectDubiousFaceDataSave(DbContext *h, const DubiousFaceData *filter,
                                                        int32_t *count, DubiousFaceData **array) {
    return selectReturned(h, kDubious, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_UpdateDubiousFaceData(DbContext *h, const char *key,
                                                    const DubiousFaceData *rec) {
    return updateByTextKey(h, kDubious, kDubiousUpdated, "gId", key, rec);
}

DRELM_API int32_t kovi_SQLite_DelDubiousFaceData(DbContext *h, const DubiousFaceData *filter) {
    return deleteFiltered(h, kDubious, filter);
}

DRELM_API int32_t kovi_SQLite_DelAllDubiousFaceData(DbContext *h, int32_t confirm) {
    return deleteAll(h, kDubious, confirm);
}

DRELM_API int32_t kovi_SQLite_AddTargetFaceData(DbContext *h, const TargetFaceData *rec) {
    return addRecord(h, kTargets, rec);
}

DRELM_API int32_t kovi_SQLite_SelectTargetFaceDataSave(DbContext *h, const TargetFaceData *filter,
                                                       int32_t *count, TargetFaceData **array) {
    return selectReturned(h, kTargets, filter, count, array);
}

// Sets every column, gId included: the faces move to the record's alarm.
DRELM_API int32_t kovi_SQLite_UpdateTargetFaceData(DbContext *h, const char *key,
                                                   const TargetFaceData *rec) {
    return updateByTextKey(h, kTargets, kTargetColumns, "gId", key, rec);
}

DRELM_API int32_t kovi_SQLite_DelTargetFaceData(DbContext *h, const TargetFaceData *filter) {
    return deleteFiltered(h, kTargets, filter);
}

DRELM_API int32_t kovi_SQLite_DelAllTargetFaceData(DbContext *h, int32_t confirm) {
    return deleteAll(h, kTargets, confirm);
}

}  // extern "C"
