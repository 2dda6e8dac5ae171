// Devices: the devices the client reaches, in dev_tab. A device's key devId is the
// caller's text and carries no uniqueness: every operation by devId acts on all rows
// that share it. Nothing here touches the channels of a device (devChan_tab), which
// refer to it by the same devId.
#include "frame/family.h"

namespace drelm {
namespace {

// The record holds every column but id, in column order.
constexpr Column kColumns[] = {
    DRELM_FIELD(DevData, devId),        DRELM_FIELD(DevData, orgId),
    DRELM_FIELD(DevData, chanCount),    DRELM_FIELD(DevData, alarmCount),
    DRELM_FIELD(DevData, devIp),        DRELM_FIELD(DevData, devPort),
    DRELM_FIELD(DevData, manufacturer), DRELM_FIELD(DevData, model),
    DRELM_FIELD(DevData, devTitle),     DRELM_FIELD(DevData, devType),
    DRELM_FIELD(DevData, loginName),    DRELM_FIELD(DevData, loginPassword),
    DRELM_FIELD(DevData, description),  DRELM_FIELD(DevData, treeitem),
    DRELM_FIELD(DevData, userRight),
};
constexpr Table kDevices = describeTable<DevData>("dev_tab", kColumns);

// The filter of selects and deletes alike, but for devPort, which narrows a select
// only: a port never picks the devices a delete removes.
constexpr Rule kFilter[] = {
    when(DRELM_FIELD(DevData, orgId), Test::Positive),
    when(DRELM_FIELD(DevData, devId), Test::TextSet),
    when(DRELM_FIELD(DevData, devIp), Test::TextSet),
    when(DRELM_FIELD(DevData, manufacturer), Test::TextSet),
    when(DRELM_FIELD(DevData, devTitle), Test::TextSet),
    when(DRELM_FIELD(DevData, devType), Test::Positive),
};
constexpr Rule kSelectTail[] = {
    when(DRELM_FIELD(DevData, devPort), Test::Positive),
    when(DRELM_FIELD(DevData, userRight), Test::TextSet),
};
constexpr Rule kDeleteTail[] = {
    when(DRELM_FIELD(DevData, userRight), Test::TextSet),
};

// Every column but the first, the key: an update never changes a device's devId.
constexpr Span<Column> kUpdated = Span<Column>(kColumns).tail(1);

// A filter that sets nothing selects, and deletes, every device.
constexpr Family kFamily = {kDevices, Filter(kFilter, kSelectTail), Filter(kFilter, kDeleteTail),
                            EmptyFilter::DeletesAll};

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddDevData(DbContext *h, const DevData *rec) {
    return addRecord(h, kFamily, rec);
}

DRELM_API int32_t kovi_SQLite_SelectDevData(DbContext *h, const DevData *filter, int32_t count,
                                            DevData *array) {
    return selectCounted(h, kFamily, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_SelectDevDataSave(DbContext *h, const DevData *filter, int32_t *count,
                                                DevData **array) {
    return selectReturned(h, kFamily, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_UpdateDevData(DbContext *h, const char *devKey, const DevData *rec) {
    if (!devKey || !rec) return -1;
    return modifying(h, [&](Connection &c) {
        return c.run(Sql::update(kDevices, kUpdated, rec).where("devId", Op::Eq, devKey));
    });
}

// Withdraws a user-right label: the devices that carry it are left with none.
DRELM_API int32_t kovi_SQLite_UpdateDevDataEx(DbContext *h, const char *userRight) {
    if (!userRight) return -1;
    return modifying(h, [&](Connection &c) {
        return c.run(Sql("UPDATE dev_tab SET userRight=''").where("userRight", Op::Eq, userRight));
    });
}

DRELM_API int32_t kovi_SQLite_DelDevData(DbContext *h, const DevData *filter) {
    return deleteFiltered(h, kFamily, filter);
}

}  // extern "C"
