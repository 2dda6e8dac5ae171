// Related channels: the channels shown with an alarm, in relatechan_tab, one row per
// channel under the alarm's gId. Nothing checks that the alarm exists.
#include "tables/tables.h"

namespace drelm {
namespace {

// An update keeps the rows under their alarm.
constexpr Forms kUpdate = 1;

// Selects and deletes alike; integers take part when not 0, negatives included.
constexpr FieldBinding kColumns[] = {
    DRELM_COLUMN(RelateChanData, gId).filters(Test::TextSet).keyOf(kUpdate),
    DRELM_COLUMN(RelateChanData, chanNum).filters(Test::NonZero).setBy(kUpdate),
    DRELM_COLUMN(RelateChanData, chanTitle).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(RelateChanData, chanId).filters(Test::NonZero).setBy(kUpdate),
    DRELM_COLUMN(RelateChanData, devId).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(RelateChanData, cameraType).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(RelateChanData, type).filters(Test::NonZero).setBy(kUpdate),
};

}  // namespace

// The table as kovi_SQLite_CreateTab makes it: the text is part of the file format.
extern const TableSchema kRelatedChannelsSchema = {
    "relatechan_tab",
    "( id INTEGER PRIMARY KEY, gId VARCHAR(64), chanNum INTEGER, chanTitle VARCHAR(32), "
    "\t\t\t\t\t\t\t  chanId  INTEGER, devId VARCHAR(32), cameraType VARCHAR(32), type INTEGER )"};
// A filter that sets nothing selects every row but deletes none.
const Table kRelatedChannels = describeTable<RelateChanData>(kRelatedChannelsSchema.name, kColumns,
                                                             EmptyFilter::DeletesNothing);

}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddRelateChanData(DbContext *h, const RelateChanData *rec) {
    return addRecord(h, __func__, kRelatedChannels, rec);
}

DRELM_API int32_t kovi_SQLite_SelectRelateChanData(DbContext *h, const RelateChanData *filter,
                                                   int32_t count, RelateChanData *array) {
    return selectCounted(h, __func__, kRelatedChannels, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_SelectRelateChanDataSave(DbContext *h, const RelateChanData *filter,
                                                       int32_t *count, RelateChanData **array) {
    return selectReturned(h, __func__, kRelatedChannels, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_UpdateRelateChanData(DbContext *h, const char *key,
                                                   const RelateChanData *rec) {
    return updateByTextKey(h, __func__, kRelatedChannels, kUpdate, key, rec);
}

DRELM_API int32_t kovi_SQLite_DelRelateChanData(DbContext *h, const RelateChanData *filter) {
    return deleteFiltered(h, __func__, kRelatedChannels, filter);
}

DRELM_API int32_t kovi_SQLite_DelAllRelateChanData(DbContext *h, int32_t confirm) {
    return deleteAll(h, __func__, kRelatedChannels, confirm);
}

}  // extern "C"
