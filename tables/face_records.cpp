// Face records of alarms: dubious faces (dubiousface_tab) and matched target faces
// (targetface_tab), each row under its alarm's gId. Scores travel at six decimals
// (the column description's Score kind), so a stored score is found again by a filter
// score that writes as the same six-decimal text. sex is a signed 8-bit number.
#include "frame/query.h"

namespace drelm {
namespace {

constexpr Column kDubiousColumns[] = {
    DRELM_FIELD(DubiousFaceData, gId),     DRELM_FIELD(DubiousFaceData, dubiousId),
    DRELM_FIELD(DubiousFaceData, count),   DRELM_FIELD(DubiousFaceData, rtCount),
    DRELM_FIELD(DubiousFaceData, capRect), DRELM_FIELD(DubiousFaceData, imagePath),
};
constexpr Table kDubious = describeTable<DubiousFaceData>("dubiousface_tab", kDubiousColumns);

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
constexpr Table kTargets = describeTable<TargetFaceData>("targetface_tab", kTargetColumns);

constexpr Rule kTargetFilter[] = {
    when(DRELM_FIELD(TargetFaceData, gId), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, personId), Test::NonZero),
    when(DRELM_FIELD(TargetFaceData, score), Test::NonZero),
    when(DRELM_FIELD(TargetFaceData, sex), Test::NonZero),
    when(DRELM_FIELD(TargetFaceData, name), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, phone), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, tel), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, cardId), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, address), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, imagePath), Test::TextSet),
};

// The select filter without sex: a sex alone never deletes.
constexpr Rule kTargetDeleteFilter[] = {
    when(DRELM_FIELD(TargetFaceData, gId), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, personId), Test::NonZero),
    when(DRELM_FIELD(TargetFaceData, score), Test::NonZero),
    when(DRELM_FIELD(TargetFaceData, name), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, phone), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, tel), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, cardId), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, address), Test::TextSet),
    when(DRELM_FIELD(TargetFaceData, imagePath), Test::TextSet),
};

bool namesAlarm(const char *key) {
    return key && key[0] != '\0';
}

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddDubiousFaceData(DbContext *h, const DubiousFaceData *rec) {
    if (!rec) return -1;
    return modifying(h, [&](Connection &c) { return insertRecord(c, kDubious, rec); });
}

DRELM_API int32_t kovi_SQLite_SelectDubiousFaceData(DbContext *h, const DubiousFaceData *filter,
                                                    int32_t count, DubiousFaceData *array) {
    if (!filter) return -1;
    return countThenCopy(h, kDubious, count, array, [&](Connection &c) {
        return selectRecords(c, kDubious, kDubiousFilter, filter);
    });
}

DRELM_API int32_t kovi_SQLite_SelectDubiousFaceDataSave(DbContext *h, const DubiousFaceData *filter,
                                                        int32_t *count, DubiousFaceData **array) {
    if (!filter) return -1;
    return returnArray(h, kDubious, count, array, [&](Connection &c) {
        return selectRecords(c, kDubious, kDubiousFilter, filter);
    });
}

DRELM_API int32_t kovi_SQLite_UpdateDubiousFaceData(DbContext *h, const char *key,
                                                    const DubiousFaceData *rec) {
    if (!rec || !namesAlarm(key)) return -1;
    return modifying(h, [&](Connection &c) {
        return c.run(Sql::update(kDubious, kDubiousUpdated, rec).where("gId", Op::Eq, key));
    });
}

DRELM_API int32_t kovi_SQLite_DelDubiousFaceData(DbContext *h, const DubiousFaceData *filter) {
    if (!filter) return -1;
    return modifying(h, [&](Connection &c) {
        return deleteRecords(c, kDubious, kDubiousFilter, filter, EmptyFilter::DeletesNothing);
    });
}

DRELM_API int32_t kovi_SQLite_DelAllDubiousFaceData(DbContext *h, int32_t confirm) {
    if (confirm == 0) return -1;
    return modifying(h, [&](Connection &c) { return c.run(Sql::deleteFrom(kDubious)); });
}

DRELM_API int32_t kovi_SQLite_AddTargetFaceData(DbContext *h, const TargetFaceData *rec) {
    if (!rec) return -1;
    return modifying(h, [&](Connection &c) { return insertRecord(c, kTargets, rec); });
}

DRELM_API int32_t kovi_SQLite_SelectTargetFaceDataSave(DbContext *h, const TargetFaceData *filter,
                                                       int32_t *count, TargetFaceData **array) {
    if (!filter) return -1;
    return returnArray(h, kTargets, count, array, [&](Connection &c) {
        return selectRecords(c, kTargets, kTargetFilter, filter);
    });
}

DRELM_API int32_t kovi_SQLite_UpdateTargetFaceData(DbContext *h, const char *key,
                                                   const TargetFaceData *rec) {
    if (!rec || !namesAlarm(key)) return -1;
    return modifying(h, [&](Connection &c) {
        return c.run(Sql::update(kTargets, kTargetColumns, rec).where("gId", Op::Eq, key));
    });
}

DRELM_API int32_t kovi_SQLite_DelTargetFaceData(DbContext *h, const TargetFaceData *filter) {
    if (!filter) return -1;
    return modifying(h, [&](Connection &c) {
        return deleteRecords(c, kTargets, kTargetDeleteFilter, filter, EmptyFilter::DeletesNothing);
    });
}

DRELM_API int32_t kovi_SQLite_DelAllTargetFaceData(DbContext *h, int32_t confirm) {
    if (confirm == 0) return -1;
    return modifying(h, [&](Connection &c) { return c.run(Sql::deleteFrom(kTargets)); });
}

}  // extern "C"
