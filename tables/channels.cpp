// Channels: the channels of the devices, in devChan_tab, with their recording-plan and
// alarm recording plan flags, and the lookups of their row keys. A channel row's key
// `id` is what the per-user right tables are keyed by; the record selects do not return
// it, the key lookups do. Nothing here touches a device, a right table or a map node.
#include "tables/tables.h"

namespace drelm {
namespace {

// Updating by channel key changes what describes a channel, neither the device and
// organisation it belongs to nor its alarm flags; updating one device's channel sets
// the same but chanType, which is part of its key. The plan and the alarm flags are
// set one column at a time, on one channel number of a device and type or on all of
// them; the lookups go by a device and type, with or without a channel key, or by a
// device alone.
constexpr Forms kByChannel = 1 << 0, kOnDevice = 1 << 1, kPlan = 1 << 2, kAlarmFlag = 1 << 3,
                kOneNumber = 1 << 4, kEveryNumber = 1 << 5, kOfDevice = 1 << 6;

// withPlan 0 is an ordinary value ("no plan"): under the caller's plan switch a
// withPlan of 0 or more is compared, without it withPlan never selects. A delete has no
// plan switch: withPlan takes part only above 0, and the alarm flags never do. The
// alarm flags are set by alarm kind, in row order.
constexpr FieldBinding kColumns[] = {
    DRELM_COLUMN(ChanData, orgId).filters(Test::Positive),
    DRELM_COLUMN(ChanData, devId)
        .filters(Test::TextSet)
        .keyOf(kOnDevice | kOneNumber | kEveryNumber | kOfDevice),
    DRELM_COLUMN(ChanData, chanType)
        .filters(Test::Positive)
        .setBy(kByChannel)
        .keyOf(kOnDevice | kOneNumber | kEveryNumber),
    DRELM_COLUMN(ChanData, chanId).filters(Test::TextSet).keyOf(kByChannel | kOnDevice),
    DRELM_COLUMN(ChanData, chanNum)
        .filters(Test::Positive)
        .setBy(kByChannel | kOnDevice)
        .keyOf(kOneNumber),
    DRELM_COLUMN(ChanData, chanName).filters(Test::TextSet).setBy(kByChannel | kOnDevice),
    DRELM_COLUMN(ChanData, cameraType).filters(Test::Positive).setBy(kByChannel | kOnDevice),
    DRELM_COLUMN(ChanData, typeName).setBy(kByChannel | kOnDevice),
    DRELM_COLUMN(ChanData, treeitem).setBy(kByChannel | kOnDevice),
    DRELM_COLUMN(ChanData, withPlan)
        .selectsOptionally(Test::NonNegative)
        .deletes(Test::Positive)
        .setBy(kByChannel | kOnDevice | kPlan),
    DRELM_COLUMN(ChanData, motionDetect).selects(Test::Positive).setBy(kAlarmFlag),
    DRELM_COLUMN(ChanData, videoLost).selects(Test::Positive).setBy(kAlarmFlag),
    DRELM_COLUMN(ChanData, videoShelter).selects(Test::Positive).setBy(kAlarmFlag),
    DRELM_COLUMN(ChanData, outAlarm).selects(Test::Positive).setBy(kAlarmFlag),
};

// Sets one flag column to `value` on the channels of a device of one type: on those
// numbered chanNum, or on all of them when `allChannels`.
int32_t setChannelFlag(DbConnection &c, const FieldBinding &flag, int32_t value, int32_t chanType,
                       const char *devKey, int32_t chanNum, bool allChannels) {
    Sql sql = Sql::setColumn(kChannels, flag, value);
    if (allChannels)
        sql.whereKey(kEveryNumber, {devKey, chanType});
    else
        sql.whereKey(kOneNumber, {devKey, chanType, chanNum});
    return c.run(sql);
}

}  // namespace

// The table as kovi_SQLite_CreateTab makes it: the text is part of the file format.
extern const TableSchema kChannelsSchema = {
    "devChan_tab",
    "( id INTEGER PRIMARY KEY, orgId INTEGER, devId VARCHAR(128), chanType INTEGER, chanId "
    "VARCHAR(200), \t\t\t\t\t\t\t  chanNum INTEGER, chanName VARCHAR(200), cameraType INTEGER, "
    "typeName VARCHAR(128), treeitem INTEGER,  withPlan INTEGER,\t\t\t\t\t\t\t  motionDetect "
    "INTEGER, videoLost INTEGER, videoShelter INTEGER, outAlarm  INTEGER);"};
// A filter that sets nothing selects, and deletes, every channel.
const Table kChannels =
    describeTable<ChanData>(kChannelsSchema.name, kColumns, EmptyFilter::DeletesAll);

}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddChanData(DbContext *h, const ChanData *rec) {
    return addRecord(h, __func__, kChannels, rec);
}

// The plan switch is read by the counting call only; the copying call runs no query.
DRELM_API int32_t kovi_SQLite_SelectChanData(DbContext *h, const ChanData *filter, int32_t count,
                                             ChanData *array, int32_t planSwitch) {
    return selectCounted(h, __func__, kChannels, filter, count, array,
                         planSwitch != 0 ? Optional::Included : Optional::Omitted);
}

DRELM_API int32_t kovi_SQLite_SelectChanDataSave(DbContext *h, const ChanData *filter,
                                                 int32_t *count, ChanData **array,
                                                 int32_t planSwitch) {
    return selectReturned(h, __func__, kChannels, filter, count, array,
                          planSwitch != 0 ? Optional::Included : Optional::Omitted);
}

DRELM_API int32_t kovi_SQLite_SelectChanDataEx(DbContext *h, int32_t rowKey, int32_t count,
                                               ChanData *array) {
    if (rowKey == 0) return -1;
    return countThenCopy(h, __func__, kChannels, count, array, [&](DbConnection &c) {
        return queryRows(c, Sql::select(kChannels).whereId(Op::Eq, rowKey));
    });
}

DRELM_API int32_t kovi_SQLite_UpdateChanData(DbContext *h, const char *chanKey,
                                             const ChanData *rec) {
    if (!chanKey) return -1;
    return updateRecords(h, __func__, kChannels, kByChannel, rec, {chanKey});
}

DRELM_API int32_t kovi_SQLite_UpdateChanDataEx(DbContext *h, int32_t chanType, const char *devKey,
                                               const char *chanKey, const ChanData *rec) {
    if (!devKey || !chanKey) return -1;
    return updateRecords(h, __func__, kChannels, kOnDevice, rec, {devKey, chanType, chanKey});
}

DRELM_API int32_t kovi_SQLite_DelChanData(DbContext *h, const ChanData *filter) {
    return deleteFiltered(h, __func__, kChannels, filter);
}

// chanNum 0 stands for every channel of the device and type.
DRELM_API int32_t kovi_SQLite_UpdateChanDataWithPlan(DbContext *h, int32_t chanType,
                                                     const char *devKey, int32_t chanNum,
                                                     int32_t withPlan) {
    if (!devKey || chanType < 0 || chanNum < 0 || withPlan < 0) return -1;
    return modifying(h, __func__, [&](DbConnection &c) {
        return setChannelFlag(c, kChannels.setBy(kPlan, 0), withPlan, chanType, devKey, chanNum,
                              chanNum == 0);
    });
}

// Here chanNum -1 stands for every channel and 0 is channel number 0. An alarm kind
// that names no flag changes nothing and is not an error.
DRELM_API int32_t kovi_SQLite_UpdateChanAlarmRecordPlan(DbContext *h, int32_t chanType,
                                                        const char *devKey, int32_t chanNum,
                                                        int32_t alarmKind, int32_t value) {
    if (!devKey || chanType < 0 || chanNum < -1) return -1;
    return modifying(h, __func__, [&](DbConnection &c) {
        if (alarmKind < 0 || static_cast<size_t>(alarmKind) >= kChannels.setCount(kAlarmFlag))
            return 0;
        return setChannelFlag(c, kChannels.setBy(kAlarmFlag, static_cast<size_t>(alarmKind)), value,
                              chanType, devKey, chanNum, chanNum == -1);
    });
}

// A null chanKey leaves chanId out; an empty one matches only an empty chanId.
DRELM_API int32_t kovi_SQLite_GetKeyIdFromChanData(DbContext *h, int32_t chanType,
                                                   const char *devKey, const char *chanKey,
                                                   int32_t count, int32_t *keys) {
    if (!devKey) return -1;
    return lookUpKeys(h, __func__, count, keys, Unfound::Kept, [&](DbConnection &c) {
        Sql sql = Sql::selectIds(kChannels);
        if (chanKey)
            sql.whereKey(kOnDevice, {devKey, chanType, chanKey});
        else
            sql.whereKey(kEveryNumber, {devKey, chanType});
        return queryRows(c, sql.orderById());
    });
}

DRELM_API int32_t kovi_SQLite_GetKeyIdFromChanDataEx(DbContext *h, const char *devKey,
                                                     int32_t count, int32_t *keys) {
    if (!devKey) return -1;
    return lookUpKeys(h, __func__, count, keys, Unfound::Kept, [&](DbConnection &c) {
        return queryRows(c, Sql::selectIds(kChannels).whereKey(kOfDevice, {devKey}).orderById());
    });
}

// One row on any table; on an empty table its cell is NULL, which stores as 0.
DRELM_API int32_t kovi_SQLite_GetMaxKeyIdFromChanData(DbContext *h, int32_t count, int32_t *keys) {
    return lookUpKeys(h, __func__, count, keys, Unfound::Kept,
                      [](DbConnection &c) { return queryRows(c, Sql::selectMaxId(kChannels)); });
}

}  // extern "C"
