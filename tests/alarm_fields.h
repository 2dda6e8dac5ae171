// The fields of an alarm record, each with the filters it takes part in: the alarm
// filter of the count and the filtered listings, and the shorter delete filter.
#pragma once

#include "family_cases.h"
#include "support.h"

namespace test {

struct AlarmField {
    Field field;
    bool inAlarmFilter;
    bool inDeleteFilter;
};

#define ALARM_FIELD(f, alarm, del)               \
    AlarmField {                                 \
        TEST_FIELD(AlarmInfoData, f), alarm, del \
    }

// In record order.
inline const std::vector<AlarmField> &alarmFields() {
    static const std::vector<AlarmField> fields = {
        ALARM_FIELD(gId, true, true),
        ALARM_FIELD(overlayGId, true, true),
        ALARM_FIELD(devId, true, true),
        ALARM_FIELD(devChanNo, true, true),
        ALARM_FIELD(devName, true, false),
        ALARM_FIELD(chanName, true, false),
        ALARM_FIELD(devIp, true, true),
        ALARM_FIELD(alarmType, true, true),
        ALARM_FIELD(dealType, true, true),
        ALARM_FIELD(alarmOrg, true, false),
        ALARM_FIELD(startTime, true, false),
        ALARM_FIELD(confirmTime, true, false),
        ALARM_FIELD(checkTime, true, false),
        ALARM_FIELD(checkInfo, true, false),
        ALARM_FIELD(remark, true, false),
        ALARM_FIELD(captureId, true, false),
        ALARM_FIELD(capAreaCount, true, false),
        ALARM_FIELD(capAlarmRect, true, false),
        ALARM_FIELD(scenePic, false, false),
        ALARM_FIELD(picInfo, false, false),
        ALARM_FIELD(faceCount, true, false),
        ALARM_FIELD(preside, false, false),
        ALARM_FIELD(presideTel, false, false),
        ALARM_FIELD(technic, false, false),
        ALARM_FIELD(technicTel, false, false),
        ALARM_FIELD(alarmPause, false, false),
        ALARM_FIELD(flashIndex, false, false),
        ALARM_FIELD(confirmRight, false, false),
        ALARM_FIELD(checkRight, false, false),
        ALARM_FIELD(sonNet, false, false),
        ALARM_FIELD(netGate, false, false),
        ALARM_FIELD(regAlarmNum, false, false),
        ALARM_FIELD(inlineAlarmNum, false, false),
        ALARM_FIELD(losedAlarmNum, false, false),
        ALARM_FIELD(overlayTimes, true, true),
        ALARM_FIELD(alarmLevel, true, true),
    };
    return fields;
}

inline std::vector<FieldCase> alarmCases(bool deleteFilter) {
    std::vector<FieldCase> cases;
    for (const AlarmField &f : alarmFields())
        cases.push_back({f.field, deleteFilter ? f.inDeleteFilter : f.inAlarmFilter});
    return cases;
}

// An alarm whose every field has a value of its own for `seed` (texts with quotes).
inline AlarmInfoData distinctAlarm(int seed) {
    return distinctRecord<AlarmInfoData>(alarmCases(false), seed);
}

// An alarm on one device channel, every other field empty.
inline AlarmInfoData channelAlarm(const char *gId, const char *devId, int32_t chanNo,
                                  int32_t alarmType, int32_t dealType) {
    AlarmInfoData a = zeroed<AlarmInfoData>();
    setText(a.gId, gId);
    setText(a.devId, devId);
    a.devChanNo = chanNo;
    a.alarmType = alarmType;
    a.dealType = dealType;
    return a;
}

}  // namespace test
