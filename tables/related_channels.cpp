// Related channels: the channels shown with an alarm, in relatechan_tab, one row per
// channel under the alarm's gId. Nothing checks that the alarm exists.
#include "frame/family.h"

namespace drelm {
namespace {

constexpr Column kColumns[] = {
    DRELM_FIELD(RelateChanData, gId),       DRELM_FIELD(RelateChanData, chanNum),
    DRELM_FIELD(RelateChanData, chanTitle), DRELM_FIELD(RelateChanData, chanId),
    DRELM_FIELD(RelateChanData, devId),     DRELM_FIELD(RelateChanData, cameraType),
    DRELM_FIELD(RelateChanData, type),
};

// Selects and deletes alike; integers take part when not 0, negatives included.
constexpr Rule kFilter[] = {
    when(DRELM_FIELD(RelateChanData, gId), Test::TextSet),
    when(DRELM_FIELD(RelateChanData, chanNum), Test::NonZero),
    when(DRELM_FIELD(RelateChanData, chanTitle), Test::TextSet),
    when(DRELM_FIELD(RelateChanData, chanId), Test::NonZero),
    when(DRELM_FIELD(RelateChanData, devId), Test::TextSet),
    when(DRELM_FIELD(RelateChanData, cameraType), Test::TextSet),
    when(DRELM_FIELD(RelateChanData, type), Test::NonZero),
};

// An update keeps the rows under their alarm.
constexpr Column kUpdated[] = {
    DRELM_FIELD(RelateChanData, chanNum),    DRELM_FIELD(RelateChanData, chanTitle),
    DRELM_FIELD(RelateChanData, chanId),     DRELM_FIELD(RelateChanData, devId),
    DRELM_FIELD(RelateChanData, cameraType), DRELM_FIELD(RelateChanData, type),
};

// A filter that sets nothing selects every row but deletes none.
constexpr Family kFamily = {describeTable<RelateChanData>("relatechan_tab", kColumns), kFilter,
                            kFilter, EmptyFilter::DeletesNothing};

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddRelateChanData(DbContext *h, const RelateChanData *rec) {
    return addRecord(h, kFamily, rec);
}

DRELM_API int32_t kovi_SQLite_SelectRelateChanData(DbContext *h, const RelateChanData *filter,
                                                   int32_t count, RelateChanData *array) {
    return selectCounted(h, kFamily, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_SelectRelateChanDataSave(DbContext *h, const RelateChanData *filter,
                                                       int32_t *count, RelateChanData **array) {
    return selectReturned(h, kFamily, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_UpdateRelateChanData(DbContext *h, const char *key,
                                                   const RelateChanData *rec) {
    return updateByTextKey(h, kFamily, kUpdated, "gId", key, rec);
}

DRELM_API int32_t kovi_SQLite_DelRelateChanData(DbContext *h, const RelateChanData *filter) {
    return deleteFiltered(h, kFamily, filter);
}

DRELM_API int32_t kovi_SQLite_DelAllRelateChanData(DbContext *h, int32_t confirm) {
    return deleteAll(h, kFamily, confirm);
}

}  // extern "C"
