// The update forms and keys of the alarm table, which the alarm records (alarms.cpp)
// and the alarm listings (alarm_queries.cpp) share with its description in alarms.cpp.
#pragma once

#include "tables/tables.h"

namespace drelm {
namespace alarm {

// The three update forms: the full rewrite of the alarms named by a key, which keeps
// the keys (gId, overlayGId) and the overlay state (overlayTimes, alarmLevel) of the
// alarm as it was raised; the remark and handling state of the alarms named by a key;
// the handling state of one device channel's alarms of one type.
constexpr Forms kFull = 1 << 0, kRemark = 1 << 1, kChannel = 1 << 2;
// The pages per handling state, and per handling state and device channel.
constexpr Forms kStatePage = 1 << 3, kChannelPage = 1 << 4;

}  // namespace alarm
}  // namespace drelm
