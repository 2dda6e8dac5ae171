// Alarms: one row per alarm in alarminfo_tab, keyed by the caller's gId text (not
// unique). The record lists checkInfo before remark and the three counters before
// overlayTimes and alarmLevel; the table has them the other way round. The counters
// are written but never read back.
//
// The six listings live in alarm_queries.cpp; they share this description.
#include "tables/alarms.h"

namespace drelm {
namespace {

using namespace alarm;

// The alarm filter of the count and the filtered listings compares the handling state
// always, 0 included, unless a listing is asked for any state. The delete filter is
// shorter, and takes the state only when it is set.
constexpr FieldBinding kColumns[] = {
    DRELM_COLUMN(AlarmInfoData, gId).filters(Test::TextSet).keyOf(kFull | kRemark),
    DRELM_COLUMN(AlarmInfoData, overlayGId).filters(Test::TextSet),
    DRELM_COLUMN(AlarmInfoData, devId)
        .coarseKey()
        .filters(Test::TextSet)
        .setBy(kFull)
        .keyOf(kChannel | kChannelPage),
    DRELM_COLUMN(AlarmInfoData, devChanNo)
        .filters(Test::NonZero)
        .setBy(kFull)
        .keyOf(kChannel | kChannelPage),
    DRELM_COLUMN(AlarmInfoData, devName).selects(Test::TextSet).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, chanName).selects(Test::TextSet).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, devIp).filters(Test::TextSet).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, alarmType)
        .filters(Test::NonZero)
        .setBy(kFull)
        .keyOf(kChannel | kChannelPage),
    DRELM_COLUMN(AlarmInfoData, dealType)
        .coarseKey()
        .selectsOptionally(Test::Always)
        .deletes(Test::NonZero)
        .setBy(kFull | kRemark | kChannel)
        .keyOf(kStatePage | kChannelPage),
    DRELM_COLUMN(AlarmInfoData, alarmOrg).selects(Test::TextSet).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, startTime).selects(Test::TextSet).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, confirmTime).selects(Test::TextSet).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, checkTime).selects(Test::TextSet).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, remark).selects(Test::TextSet).setBy(kFull | kRemark),
    DRELM_COLUMN(AlarmInfoData, checkInfo).selects(Test::TextSet).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, captureId).selects(Test::NonZero).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, capAreaCount).selects(Test::NonZero).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, capAlarmRect).selects(Test::TextSet).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, scenePic).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, picInfo).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, faceCount).selects(Test::NonZero).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, preside).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, presideTel).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, technic).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, technicTel).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, alarmPause).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, flashIndex).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, confirmRight).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, checkRight).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, sonNet).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, netGate).setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, overlayTimes).filters(Test::NonZero),
    DRELM_COLUMN(AlarmInfoData, alarmLevel).filters(Test::NonZero),
    DRELM_COLUMN(AlarmInfoData, regAlarmNum).writtenOnly().setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, inlineAlarmNum).writtenOnly().setBy(kFull),
    DRELM_COLUMN(AlarmInfoData, losedAlarmNum).writtenOnly().setBy(kFull),
};

// The form is chosen by the key and the record: without a key, a device channel with
// a handling state sets that state on the channel's alarms of the record's type; with
// a key and no device channel, only the remark and the state change; otherwise the
// alarm named by the key (an empty key names the alarms without one) is rewritten.
Forms updateForm(const char *key, const AlarmInfoData *rec) {
    const bool keyed = key[0] != '\0';
    const bool channel = rec->devId[0] != '\0' || rec->devChanNo != 0;
    if (!keyed && rec->devId[0] != '\0' && rec->devChanNo != 0 && rec->dealType != 0)
        return kChannel;
    return keyed && !channel ? kRemark : kFull;
}

// The update, and the select of the row keys of the alarms it names.
int runUpdate(DbConnection &c, const char *key, const AlarmInfoData *rec) {
    const Forms form = updateForm(key, rec);
    if (form == kChannel)
        return runNamed(c, kAlarms, Sql::updateByOwnKey(kAlarms, kChannel, rec),
                        [&] { return Sql::selectIds(kAlarms).whereKeyFromRecord(kChannel, rec); });
    return runNamed(c, kAlarms, Sql::update(kAlarms, form, rec, {key}),
                    [&] { return Sql::selectIds(kAlarms).whereKey(form, {key}); });
}

}  // namespace

// The table as kovi_SQLite_CreateTab makes it: the text is part of the file format.
extern const TableSchema kAlarmsSchema = {
    "alarminfo_tab",
    "( id INTEGER PRIMARY KEY, gId VARCHAR(64), overlayGId VARCHAR(64), devId VARCHAR(32), "
    "devChanNo INTEGER, \t\tdevName VARCHAR(64), chanName VARCHAR(64), devIp VARCHAR(20), "
    "alarmType INTEGER, dealType INTEGER, alarmOrg VARCHAR(256), \t\tstartTime VARCHAR(32), "
    "confirmTime VARCHAR(32), checkTime VARCHAR(32), remark VARCHAR(256), checkInfo VARCHAR(256), "
    "captureId INTEGER, capAreaCount INTEGER, \t\tcapAlarmRect VARCHAR(1024), scenePic "
    "VARCHAR(256), picInfo VARCHAR(256), faceCount INTEGER, preside VARCHAR(32), presideTel "
    "VARCHAR(20),\t\ttechnic VARCHAR(32), technicTel VARCHAR(20), alarmPause INTEGER, flashIndex "
    "INTEGER, confirmRight INTEGER, checkRight INTEGER, \t\tsonNet VARCHAR(64), netGate "
    "VARCHAR(64), overlayTimes INTEGER, alarmLevel INTEGER, regAlarmNum INTEGER, inlineAlarmNum "
    "INTEGER, losedAlarmNum INTEGER);"};
// A delete that sets nothing deletes nothing.
const Table kAlarms =
    describeTable<AlarmInfoData>(kAlarmsSchema.name, kColumns, EmptyFilter::DeletesNothing);

}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddAlarmInfoData(DbContext *h, const AlarmInfoData *rec) {
    return addRecord(h, __func__, kAlarms, rec);
}

// A null key is refused like a null record: there is no alarm it could name.
DRELM_API int32_t kovi_SQLite_UpdateAlarmInfoData(DbContext *h, const char *key,
                                                  const AlarmInfoData *rec) {
    if (!key || !rec) return -1;
    return modifying(h, __func__, [&](DbConnection &c) { return runUpdate(c, key, rec); });
}

DRELM_API int32_t kovi_SQLite_GetAlarmCount(DbContext *h, const AlarmInfoData *filter,
                                            int32_t *count) {
    if (!filter || !count) return -1;
    return selectingUncached(h, __func__, [&](DbConnection &c) {
        // A count that cannot be taken is 0. The same count serves the pages of one
        // handling state, and is remembered for them (countRows).
        DataState state;
        const int64_t rows =
            countRows(c, kAlarms, Sql::count(kAlarms).where(Filter::Select, filter), state);
        *count = rows < 0 ? 0 : rows > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rows);
        return 0;
    });
}

DRELM_API int32_t kovi_SQLite_DelAlarmInfoData(DbContext *h, const AlarmInfoData *filter) {
    return deleteFiltered(h, __func__, kAlarms, filter);
}

DRELM_API int32_t kovi_SQLite_DelAllAlarmInfoData(DbContext *h, int32_t confirm) {
    return deleteAll(h, __func__, kAlarms, confirm);
}

}  // extern "C"
