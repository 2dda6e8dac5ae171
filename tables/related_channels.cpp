// Related channels: the channels shown with an alarm, in relatechan_tab, one row per
// channel under the alarm's gId. Nothing checks that the alarm exists.
#include "frame/query.h"

namespace drelm {
namespace {

constexpr Column kColumns[] = {
    DRELM_FIELD(RelateChanData, gId),       DRELM_FIELD(RelateChanData, chanNum),
    DRELM_FIELD(RelateChanData, chanTitle), DRELM_FIELD(RelateChanData, chanId),
    DRELM_FIELD(RelateChanData, devId),     DRELM_FIELD(RelateChanData, cameraType),
    DRELM_FIELD(RelateChanData, type),
};
constexpr Table kRelated = describeTable<RelateChanData>("relatechan_tab", kColumns);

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

int32_t selectRelated(Connection &c, const RelateChanData *filter) {
    return selectRecords(c, kRelated, kFilter, filter);
}

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddRelateChanData(DbContext *h, const RelateChanData *rec) {
    if (!rec) return -1;
    return modifying(h, [&](Connection &c) { return insertRecord(c, kRelated, rec); });
}

DRELM_API int32_t kovi_SQLite_SelectRelateChanData(DbContext *h, const RelateChanData *filter,
                                                   int32_t count, RelateChanData *array) {
    if (!filter) return -1;
    return countThenCopy(h, kRelated, count, array,
                         [&](Connection &c) { return selectRelated(c, filter); });
}

DRELM_API int32_t kovi_SQLite_SelectRelateChanDataSave(DbContext *h, const RelateChanData *filter,
                                                       int32_t *count, RelateChanData **array) {
    if (!filter) return -1;
    return returnArray(h, kRelated, count, array,
                       [&](Connection &c) { return selectRelated(c, filter); });
}

// The alarm is named by the key, never by the record's gId; a null or empty key names
// no alarm and is refused before anything is marked.
DRELM_API int32_t kovi_SQLite_UpdateRelateChanData(DbContext *h, const char *key,
                                                   const RelateChanData *rec) {
    if (!key || !rec || key[0] == '\0') return -1;
    return modifying(h, [&](Connection &c) {
        return c.run(Sql::update(kRelated, kUpdated, rec).where("gId", Op::Eq, key));
    });
}

DRELM_API int32_t kovi_SQLite_DelRelateChanData(DbContext *h, const RelateChanData *filter) {
    if (!filter) return -1;
    return modifying(h, [&](Connection &c) {
        return deleteRecords(c, kRelated, kFilter, filter, EmptyFilter::DeletesNothing);
    });
}

DRELM_API int32_t kovi_SQLite_DelAllRelateChanData(DbContext *h, int32_t confirm) {
    if (confirm == 0) return -1;
    return modifying(h, [&](Connection &c) { return c.run(Sql::deleteFrom(kRelated)); });
}

}  // extern "C"
