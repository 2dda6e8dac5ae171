// Devices: the devices the client reaches, in dev_tab. A device's key devId is the
// caller's text and carries no uniqueness: every operation by devId acts on all rows
// that share it. Nothing here touches the channels of a device (devChan_tab), which
// refer to it by the same devId.
#include "tables/tables.h"

namespace drelm {
namespace {

// The update sets every column but the key: it never changes a device's devId. The
// withdrawal of a user-right label sets the label on the devices that carry it.
constexpr Forms kUpdate = 1 << 0, kWithdraw = 1 << 1;

// The port narrows a select only: it never picks the devices a delete removes.
constexpr FieldBinding kColumns[] = {
    DRELM_COLUMN(DevData, devId).filters(Test::TextSet).keyOf(kUpdate),
    DRELM_COLUMN(DevData, orgId).filters(Test::Positive).setBy(kUpdate),
    DRELM_COLUMN(DevData, chanCount).setBy(kUpdate),
    DRELM_COLUMN(DevData, alarmCount).setBy(kUpdate),
    DRELM_COLUMN(DevData, devIp).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(DevData, devPort).selects(Test::Positive).setBy(kUpdate),
    DRELM_COLUMN(DevData, manufacturer).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(DevData, model).setBy(kUpdate),
    DRELM_COLUMN(DevData, devTitle).filters(Test::TextSet).setBy(kUpdate),
    DRELM_COLUMN(DevData, devType).filters(Test::Positive).setBy(kUpdate),
    DRELM_COLUMN(DevData, loginName).setBy(kUpdate),
    DRELM_COLUMN(DevData, loginPassword).setBy(kUpdate),
    DRELM_COLUMN(DevData, description).setBy(kUpdate),
    DRELM_COLUMN(DevData, treeitem).setBy(kUpdate),
    DRELM_COLUMN(DevData, userRight)
        .filters(Test::TextSet)
        .setBy(kUpdate | kWithdraw)
        .keyOf(kWithdraw),
};

// The record a withdrawn label is replaced from: every field empty.
constexpr DevData kUnlabelled{};

}  // namespace

// The table as kovi_SQLite_CreateTab makes it: the text is part of the file format.
extern const TableSchema kDevicesSchema = {
    "dev_tab",
    "( id INTEGER PRIMARY KEY, devId VARCHAR(128), orgId INTEGER, chanCount INTEGER, alarmCount "
    "INTEGER, \t\t\t\t\t\t\t  devIp VARCHAR(64), devPort INTEGER, manufacturer VARCHAR(128), "
    "model VARCHAR(128), devTitle VARCHAR(200), devType INTEGER, \t\t\t\t\t\t\t  loginName "
    "VARCHAR(200), loginPassword VARCHAR(100), description VARCHAR(128), treeitem INTEGER, "
    "userRight VARCHAR(256));"};
// A filter that sets nothing selects, and deletes, every device.
const Table kDevices =
    describeTable<DevData>(kDevicesSchema.name, kColumns, EmptyFilter::DeletesAll);

}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddDevData(DbContext *h, const DevData *rec) {
    return addRecord(h, __func__, kDevices, rec);
}

DRELM_API int32_t kovi_SQLite_SelectDevData(DbContext *h, const DevData *filter, int32_t count,
                                            DevData *array) {
    return selectCounted(h, __func__, kDevices, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_SelectDevDataSave(DbContext *h, const DevData *filter, int32_t *count,
                                                DevData **array) {
    return selectReturned(h, __func__, kDevices, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_UpdateDevData(DbContext *h, const char *devKey, const DevData *rec) {
    if (!devKey) return -1;
    return updateRecords(h, __func__, kDevices, kUpdate, rec, {devKey});
}

// Withdraws a user-right label: the devices that carry it are left with none.
DRELM_API int32_t kovi_SQLite_UpdateDevDataEx(DbContext *h, const char *userRight) {
    if (!userRight) return -1;
    return updateRecords(h, __func__, kDevices, kWithdraw, &kUnlabelled, {userRight});
}

DRELM_API int32_t kovi_SQLite_DelDevData(DbContext *h, const DevData *filter) {
    return deleteFiltered(h, __func__, kDevices, filter);
}

}  // extern "C"
