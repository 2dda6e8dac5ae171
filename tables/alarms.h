// The alarm table and the filters that the alarm records (alarms.cpp) and the alarm
// listings (alarm_queries.cpp) share.
#pragma once

#include "frame/family.h"

namespace drelm {

// Table column order; the three counters are written by the add and the full update
// but no listing returns them.
inline constexpr Column kAlarmColumns[] = {
    DRELM_FIELD(AlarmInfoData, gId),
    DRELM_FIELD(AlarmInfoData, overlayGId),
    DRELM_FIELD(AlarmInfoData, devId),
    DRELM_FIELD(AlarmInfoData, devChanNo),
    DRELM_FIELD(AlarmInfoData, devName),
    DRELM_FIELD(AlarmInfoData, chanName),
    DRELM_FIELD(AlarmInfoData, devIp),
    DRELM_FIELD(AlarmInfoData, alarmType),
    DRELM_FIELD(AlarmInfoData, dealType),
    DRELM_FIELD(AlarmInfoData, alarmOrg),
    DRELM_FIELD(AlarmInfoData, startTime),
    DRELM_FIELD(AlarmInfoData, confirmTime),
    DRELM_FIELD(AlarmInfoData, checkTime),
    DRELM_FIELD(AlarmInfoData, remark),
    DRELM_FIELD(AlarmInfoData, checkInfo),
    DRELM_FIELD(AlarmInfoData, captureId),
    DRELM_FIELD(AlarmInfoData, capAreaCount),
    DRELM_FIELD(AlarmInfoData, capAlarmRect),
    DRELM_FIELD(AlarmInfoData, scenePic),
    DRELM_FIELD(AlarmInfoData, picInfo),
    DRELM_FIELD(AlarmInfoData, faceCount),
    DRELM_FIELD(AlarmInfoData, preside),
    DRELM_FIELD(AlarmInfoData, presideTel),
    DRELM_FIELD(AlarmInfoData, technic),
    DRELM_FIELD(AlarmInfoData, technicTel),
    DRELM_FIELD(AlarmInfoData, alarmPause),
    DRELM_FIELD(AlarmInfoData, flashIndex),
    DRELM_FIELD(AlarmInfoData, confirmRight),
    DRELM_FIELD(AlarmInfoData, checkRight),
    DRELM_FIELD(AlarmInfoData, sonNet),
    DRELM_FIELD(AlarmInfoData, netGate),
    DRELM_FIELD(AlarmInfoData, overlayTimes),
    DRELM_FIELD(AlarmInfoData, alarmLevel),
    notCopied(DRELM_FIELD(AlarmInfoData, regAlarmNum)),
    notCopied(DRELM_FIELD(AlarmInfoData, inlineAlarmNum)),
    notCopied(DRELM_FIELD(AlarmInfoData, losedAlarmNum)),
};
inline constexpr Table kAlarms = describeTable<AlarmInfoData>("alarminfo_tab", kAlarmColumns);

// The alarm filter of the count and the two filtered listings. The handling state is
// always compared, 0 included, unless a listing is asked for any state (the switch).
inline constexpr Rule kAlarmFilter[] = {
    when(DRELM_FIELD(AlarmInfoData, gId), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, overlayGId), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, devId), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, devChanNo), Test::NonZero),
    when(DRELM_FIELD(AlarmInfoData, devName), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, chanName), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, devIp), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, alarmType), Test::NonZero),
    switched(when(DRELM_FIELD(AlarmInfoData, dealType), Test::Always)),
    when(DRELM_FIELD(AlarmInfoData, alarmOrg), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, startTime), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, confirmTime), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, checkTime), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, checkInfo), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, remark), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, captureId), Test::NonZero),
    when(DRELM_FIELD(AlarmInfoData, capAreaCount), Test::NonZero),
    when(DRELM_FIELD(AlarmInfoData, capAlarmRect), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, faceCount), Test::NonZero),
    when(DRELM_FIELD(AlarmInfoData, overlayTimes), Test::NonZero),
    when(DRELM_FIELD(AlarmInfoData, alarmLevel), Test::NonZero),
};

// Delete by filter: a shorter list than the alarm filter, and dealType only when set.
inline constexpr Rule kAlarmDeleteFilter[] = {
    when(DRELM_FIELD(AlarmInfoData, gId), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, overlayGId), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, devId), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, devIp), Test::TextSet),
    when(DRELM_FIELD(AlarmInfoData, devChanNo), Test::NonZero),
    when(DRELM_FIELD(AlarmInfoData, alarmType), Test::NonZero),
    when(DRELM_FIELD(AlarmInfoData, dealType), Test::NonZero),
    when(DRELM_FIELD(AlarmInfoData, overlayTimes), Test::NonZero),
    when(DRELM_FIELD(AlarmInfoData, alarmLevel), Test::NonZero),
};

// The alarm filter lists and counts; a delete that sets nothing deletes nothing.
inline constexpr Family kAlarmFamily = {kAlarms, kAlarmFilter, kAlarmDeleteFilter,
                                        EmptyFilter::DeletesNothing};

// One device channel and alarm type, every field compared (an empty devId and zeros
// included): the alarms the channel form of the update and the channel pages cover.
inline constexpr Rule kChannelKey[] = {
    when(DRELM_FIELD(AlarmInfoData, devId), Test::Always),
    when(DRELM_FIELD(AlarmInfoData, devChanNo), Test::Always),
    when(DRELM_FIELD(AlarmInfoData, alarmType), Test::Always),
};

}  // namespace drelm
