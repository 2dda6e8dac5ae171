// Alarms: one row per alarm in alarminfo_tab, keyed by the caller's gId text (not
// unique). The record lists checkInfo before remark and the three counters before
// overlayTimes and alarmLevel; the table has them the other way round, which the
// column description below carries. The counters are written but never read back.
//
// The six listings live in alarm_queries.cpp; they share the table and the alarm
// filter described in alarms.h.
#include "tables/alarms.h"

namespace drelm {
namespace {

// The three update forms.
constexpr Column kChannelFormSet[] = {DRELM_FIELD(AlarmInfoData, dealType)};
constexpr Column kRemarkFormSet[] = {
    DRELM_FIELD(AlarmInfoData, remark),
    DRELM_FIELD(AlarmInfoData, dealType),
};
// Everything but the keys (gId, overlayGId) and the overlay state (overlayTimes,
// alarmLevel), which belong to the alarm as it was raised.
constexpr Column kFullFormSet[] = {
    DRELM_FIELD(AlarmInfoData, devId),          DRELM_FIELD(AlarmInfoData, devChanNo),
    DRELM_FIELD(AlarmInfoData, devName),        DRELM_FIELD(AlarmInfoData, chanName),
    DRELM_FIELD(AlarmInfoData, devIp),          DRELM_FIELD(AlarmInfoData, alarmType),
    DRELM_FIELD(AlarmInfoData, dealType),       DRELM_FIELD(AlarmInfoData, alarmOrg),
    DRELM_FIELD(AlarmInfoData, startTime),      DRELM_FIELD(AlarmInfoData, confirmTime),
    DRELM_FIELD(AlarmInfoData, checkTime),      DRELM_FIELD(AlarmInfoData, remark),
    DRELM_FIELD(AlarmInfoData, checkInfo),      DRELM_FIELD(AlarmInfoData, captureId),
    DRELM_FIELD(AlarmInfoData, capAreaCount),   DRELM_FIELD(AlarmInfoData, capAlarmRect),
    DRELM_FIELD(AlarmInfoData, scenePic),       DRELM_FIELD(AlarmInfoData, picInfo),
    DRELM_FIELD(AlarmInfoData, faceCount),      DRELM_FIELD(AlarmInfoData, preside),
    DRELM_FIELD(AlarmInfoData, presideTel),     DRELM_FIELD(AlarmInfoData, technic),
    DRELM_FIELD(AlarmInfoData, technicTel),     DRELM_FIELD(AlarmInfoData, alarmPause),
    DRELM_FIELD(AlarmInfoData, flashIndex),     DRELM_FIELD(AlarmInfoData, confirmRight),
    DRELM_FIELD(AlarmInfoData, checkRight),     DRELM_FIELD(AlarmInfoData, sonNet),
    DRELM_FIELD(AlarmInfoData, netGate),        DRELM_FIELD(AlarmInfoData, regAlarmNum),
    DRELM_FIELD(AlarmInfoData, inlineAlarmNum), DRELM_FIELD(AlarmInfoData, losedAlarmNum),
};

// The form is chosen by the key and the record: without a key, a device channel with
// a handling state sets that state on the channel's alarms of the record's type; with
// a key and no device channel, only the remark and the state change; otherwise the
// alarm named by the key (an empty key names the alarms without one) is rewritten.
Sql updateStatement(const char *key, const AlarmInfoData *rec) {
    const bool keyed = key[0] != '\0';
    const bool channel = rec->devId[0] != '\0' || rec->devChanNo != 0;
    if (!keyed && rec->devId[0] != '\0' && rec->devChanNo != 0 && rec->dealType != 0)
        return Sql::update(kAlarms, kChannelFormSet, rec).where(kChannelKey, rec);
    if (keyed && !channel)
        return Sql::update(kAlarms, kRemarkFormSet, rec).where("gId", Op::Eq, key);
    return Sql::update(kAlarms, kFullFormSet, rec).where("gId", Op::Eq, key);
}

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddAlarmInfoData(DbContext *h, const AlarmInfoData *rec) {
    return addRecord(h, kAlarmFamily, rec);
}

// A null key is refused like a null record: there is no alarm it could name.
DRELM_API int32_t kovi_SQLite_UpdateAlarmInfoData(DbContext *h, const char *key,
                                                  const AlarmInfoData *rec) {
    if (!key || !rec) return -1;
    return modifying(h, [&](Connection &c) { return c.run(updateStatement(key, rec)); });
}

DRELM_API int32_t kovi_SQLite_GetAlarmCount(DbContext *h, const AlarmInfoData *filter,
                                            int32_t *count) {
    if (!filter || !count) return -1;
    return withConnection(h, [&](Connection &c) {
        Sql sql("SELECT COUNT(*) FROM ");
        sql.text(kAlarms.name).where(kAlarmFilter, filter);
        // A failed query caches no row, and the count is then 0.
        *count = queryRows(c, sql) > 0 ? textToInt32(c.cellText(1, 0)) : 0;
        return 0;
    });
}

DRELM_API int32_t kovi_SQLite_DelAlarmInfoData(DbContext *h, const AlarmInfoData *filter) {
    return deleteFiltered(h, kAlarmFamily, filter);
}

DRELM_API int32_t kovi_SQLite_DelAllAlarmInfoData(DbContext *h, int32_t confirm) {
    return deleteAll(h, kAlarmFamily, confirm);
}

}  // extern "C"
