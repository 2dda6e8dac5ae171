// Channels: the channels of the devices, in devChan_tab, with their recording-plan and
// alarm recording plan flags, and the lookups of their row keys. A channel row's key
// `id` is what the per-user right tables are keyed by; the record selects do not return
// it, the key lookups do. Nothing here touches a device, a right table or a map node.
#include "frame/family.h"

namespace drelm {
namespace {

// Table column order; the record puts chanId first, the table after chanType.
constexpr Column kColumns[] = {
    DRELM_FIELD(ChanData, orgId),        DRELM_FIELD(ChanData, devId),
    DRELM_FIELD(ChanData, chanType),     DRELM_FIELD(ChanData, chanId),
    DRELM_FIELD(ChanData, chanNum),      DRELM_FIELD(ChanData, chanName),
    DRELM_FIELD(ChanData, cameraType),   DRELM_FIELD(ChanData, typeName),
    DRELM_FIELD(ChanData, treeitem),     DRELM_FIELD(ChanData, withPlan),
    DRELM_FIELD(ChanData, motionDetect), DRELM_FIELD(ChanData, videoLost),
    DRELM_FIELD(ChanData, videoShelter), DRELM_FIELD(ChanData, outAlarm),
};
constexpr Table kChannels = describeTable<ChanData>("devChan_tab", kColumns);

// The filters of selects and deletes begin alike: what the channel belongs to and its
// key.
constexpr Rule kOwnerFilter[] = {
    when(DRELM_FIELD(ChanData, orgId), Test::Positive),
    when(DRELM_FIELD(ChanData, devId), Test::TextSet),
    when(DRELM_FIELD(ChanData, chanId), Test::TextSet),
};

// withPlan 0 is an ordinary value ("no plan"), so under the caller's plan switch a
// withPlan of 0 or more is compared; without the switch withPlan never takes part.
constexpr Rule kSelectTail[] = {
    when(DRELM_FIELD(ChanData, chanType), Test::Positive),
    when(DRELM_FIELD(ChanData, chanName), Test::TextSet),
    when(DRELM_FIELD(ChanData, chanNum), Test::Positive),
    when(DRELM_FIELD(ChanData, cameraType), Test::Positive),
    switched(when(DRELM_FIELD(ChanData, withPlan), Test::NonNegative)),
    when(DRELM_FIELD(ChanData, motionDetect), Test::Positive),
    when(DRELM_FIELD(ChanData, videoLost), Test::Positive),
    when(DRELM_FIELD(ChanData, videoShelter), Test::Positive),
    when(DRELM_FIELD(ChanData, outAlarm), Test::Positive),
};

// A delete has no plan switch: withPlan takes part only above 0, and the alarm flags
// never do.
constexpr Rule kDeleteTail[] = {
    when(DRELM_FIELD(ChanData, chanName), Test::TextSet),
    when(DRELM_FIELD(ChanData, chanType), Test::Positive),
    when(DRELM_FIELD(ChanData, chanNum), Test::Positive),
    when(DRELM_FIELD(ChanData, cameraType), Test::Positive),
    when(DRELM_FIELD(ChanData, withPlan), Test::Positive),
};

// Updating by channel key changes what describes a channel, neither the device and
// organisation it belongs to nor its alarm flags.
constexpr Column kUpdated[] = {
    DRELM_FIELD(ChanData, chanType), DRELM_FIELD(ChanData, chanNum),
    DRELM_FIELD(ChanData, chanName), DRELM_FIELD(ChanData, cameraType),
    DRELM_FIELD(ChanData, typeName), DRELM_FIELD(ChanData, treeitem),
    DRELM_FIELD(ChanData, withPlan),
};
// Updating one device's channel sets the same but chanType, which is part of its key.
constexpr Span<Column> kUpdatedOnDevice = Span<Column>(kUpdated).tail(1);

// The alarm recording plan flags, indexed by alarm kind.
constexpr Column kAlarmFlags[] = {
    DRELM_FIELD(ChanData, motionDetect),
    DRELM_FIELD(ChanData, videoLost),
    DRELM_FIELD(ChanData, videoShelter),
    DRELM_FIELD(ChanData, outAlarm),
};
constexpr int32_t kAlarmKinds = static_cast<int32_t>(sizeof kAlarmFlags / sizeof kAlarmFlags[0]);

// A filter that sets nothing selects, and deletes, every channel.
constexpr Family kFamily = {kChannels, Filter(kOwnerFilter, kSelectTail),
                            Filter(kOwnerFilter, kDeleteTail), EmptyFilter::DeletesAll};

// Sets one flag column to `value` on the channels of a device of one type: on those
// numbered chanNum, or on all of them when `allChannels`.
int32_t setChannelFlag(Connection &c, const Column &flag, int32_t value, int32_t chanType,
                       const char *devKey, int32_t chanNum, bool allChannels) {
    Sql sql("UPDATE ");
    sql.text(kChannels.name).text(" SET ").text(flag.name).text("=").param(value);
    sql.where("chanType", Op::Eq, chanType).where("devId", Op::Eq, devKey);
    if (!allChannels) sql.where("chanNum", Op::Eq, chanNum);
    return c.run(sql);
}

// A key lookup in two calls: the counting call runs `query`; the copying call stores
// column 0 of the cached rows. Entries beyond the cached rows keep what they held.
template <class Query>
int32_t lookUpKeys(DbContext *h, int32_t count, int32_t *keys, Query &&query) {
    return countThenCopy(h, count, keys, query, [](Connection &c, void *array, int32_t n) {
        copyKeys(c, static_cast<int32_t *>(array), n);
    });
}

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddChanData(DbContext *h, const ChanData *rec) {
    return addRecord(h, kFamily, rec);
}

// The plan switch is read by the counting call only; the copying call runs no query.
DRELM_API int32_t kovi_SQLite_SelectChanData(DbContext *h, const ChanData *filter, int32_t count,
                                             ChanData *array, int32_t planSwitch) {
    return selectCounted(h, kFamily, filter, count, array, planSwitch != 0);
}

DRELM_API int32_t kovi_SQLite_SelectChanDataSave(DbContext *h, const ChanData *filter,
                                                 int32_t *count, ChanData **array,
                                                 int32_t planSwitch) {
    return selectReturned(h, kFamily, filter, count, array, planSwitch != 0);
}

DRELM_API int32_t kovi_SQLite_SelectChanDataEx(DbContext *h, int32_t rowKey, int32_t count,
                                               ChanData *array) {
    if (rowKey == 0) return -1;
    return countThenCopy(h, kChannels, count, array, [&](Connection &c) {
        return queryRows(c, Sql::selectAll(kChannels).where("id", Op::Eq, rowKey));
    });
}

DRELM_API int32_t kovi_SQLite_UpdateChanData(DbContext *h, const char *chanKey,
                                             const ChanData *rec) {
    if (!chanKey || !rec) return -1;
    return modifying(h, [&](Connection &c) {
        return c.run(Sql::update(kChannels, kUpdated, rec).where("chanId", Op::Eq, chanKey));
    });
}

DRELM_API int32_t kovi_SQLite_UpdateChanDataEx(DbContext *h, int32_t chanType, const char *devKey,
                                               const char *chanKey, const ChanData *rec) {
    if (!devKey || !chanKey || !rec) return -1;
    return modifying(h, [&](Connection &c) {
        return c.run(Sql::update(kChannels, kUpdatedOnDevice, rec)
                         .where("chanId", Op::Eq, chanKey)
                         .where("chanType", Op::Eq, chanType)
                         .where("devId", Op::Eq, devKey));
    });
}

DRELM_API int32_t kovi_SQLite_DelChanData(DbContext *h, const ChanData *filter) {
    return deleteFiltered(h, kFamily, filter);
}

// chanNum 0 stands for every channel of the device and type.
DRELM_API int32_t kovi_SQLite_UpdateChanDataWithPlan(DbContext *h, int32_t chanType,
                                                     const char *devKey, int32_t chanNum,
                                                     int32_t withPlan) {
    if (!devKey || chanType < 0 || chanNum < 0 || withPlan < 0) return -1;
    return modifying(h, [&](Connection &c) {
        return setChannelFlag(c, DRELM_FIELD(ChanData, withPlan), withPlan, chanType, devKey,
                              chanNum, chanNum == 0);
    });
}

// Here chanNum -1 stands for every channel and 0 is channel number 0. An alarm kind
// that names no flag changes nothing and is not an error.
DRELM_API int32_t kovi_SQLite_UpdateChanAlarmRecordPlan(DbContext *h, int32_t chanType,
                                                        const char *devKey, int32_t chanNum,
                                                        int32_t alarmKind, int32_t value) {
    if (!devKey || chanType < 0 || chanNum < -1) return -1;
    return modifying(h, [&](Connection &c) {
        if (alarmKind < 0 || alarmKind >= kAlarmKinds) return 0;
        return setChannelFlag(c, kAlarmFlags[alarmKind], value, chanType, devKey, chanNum,
                              chanNum == -1);
    });
}

// A null chanKey leaves chanId out; an empty one matches only an empty chanId.
DRELM_API int32_t kovi_SQLite_GetKeyIdFromChanData(DbContext *h, int32_t chanType,
                                                   const char *devKey, const char *chanKey,
                                                   int32_t count, int32_t *keys) {
    if (!devKey) return -1;
    return lookUpKeys(h, count, keys, [&](Connection &c) {
        Sql sql = Sql::selectAll(kChannels);
        sql.where("devId", Op::Eq, devKey).where("chanType", Op::Eq, chanType);
        if (chanKey) sql.where("chanId", Op::Eq, chanKey);
        return queryRows(c, sql);
    });
}

DRELM_API int32_t kovi_SQLite_GetKeyIdFromChanDataEx(DbContext *h, const char *devKey,
                                                     int32_t count, int32_t *keys) {
    if (!devKey) return -1;
    return lookUpKeys(h, count, keys, [&](Connection &c) {
        return queryRows(c, Sql::selectAll(kChannels).where("devId", Op::Eq, devKey));
    });
}

// One row on any table; on an empty table its cell is NULL, which stores as 0.
DRELM_API int32_t kovi_SQLite_GetMaxKeyIdFromChanData(DbContext *h, int32_t count, int32_t *keys) {
    return lookUpKeys(h, count, keys, [](Connection &c) {
        return queryRows(c, Sql("SELECT max(id) from devChan_tab"));
    });
}

}  // extern "C"
