// The operation log in log_tab. Entries are written and deleted, never updated. The
// record's field order is not the table's column order; the description below is in
// column order and carries the difference. Times are text compared as SQLite compares
// them, so ranges work when every time is written in one fixed-width, year-first form.
#include "frame/family.h"

namespace drelm {
namespace {

constexpr Column kColumns[] = {
    DRELM_FIELD(LogData, logTime),       DRELM_FIELD(LogData, devId),
    DRELM_FIELD(LogData, devType),       DRELM_FIELD(LogData, logContent),
    DRELM_FIELD(LogData, operationType), DRELM_FIELD(LogData, errorInfo),
    DRELM_FIELD(LogData, logType),       DRELM_FIELD(LogData, queryType),
    DRELM_FIELD(LogData, userName),      DRELM_FIELD(LogData, language),
};
constexpr Table kLog = describeTable<LogData>("log_tab", kColumns);

// A time range with both bounds excluded; with only one bound set it takes no part.
constexpr Rule kAfter =
    guardedBy(when(DRELM_FIELD_AS(LogData, fromTime, "logTime"), Test::TextSet, Op::Gt),
              offsetof(LogData, toTime));
constexpr Rule kBefore =
    guardedBy(when(DRELM_FIELD_AS(LogData, toTime, "logTime"), Test::TextSet, Op::Lt),
              offsetof(LogData, fromTime));

// A device key takes part only when it starts with a positive number, and is then
// compared as the whole text ("12" does not match "012").
constexpr Rule kDevice = when(DRELM_FIELD(LogData, devId), Test::LeadingPositive);

constexpr Rule kTime = when(DRELM_FIELD(LogData, logTime), Test::TextSet);
constexpr Rule kDevType = when(DRELM_FIELD(LogData, devType), Test::Positive);
constexpr Rule kOperation = when(DRELM_FIELD(LogData, operationType), Test::TextSet);
constexpr Rule kLogType = when(DRELM_FIELD(LogData, logType), Test::Positive);
constexpr Rule kQueryType = when(DRELM_FIELD(LogData, queryType), Test::Positive);
constexpr Rule kUser = when(DRELM_FIELD(LogData, userName), Test::TextSet);
constexpr Rule kLanguage = when(DRELM_FIELD(LogData, language), Test::Positive);

// A listing goes by a time range, never by one time; a delete the other way round,
// and never by language.
constexpr Rule kListFilter[] = {kAfter,   kBefore,    kDevice, kDevType, kOperation,
                                kLogType, kQueryType, kUser,   kLanguage};
constexpr Rule kDeleteFilter[] = {kTime,    kDevice,    kDevType, kOperation,
                                  kLogType, kQueryType, kUser};
constexpr Rule kRange[] = {kAfter, kBefore};

// Rows come in the order they were added; the copy hands back the newest first, so a
// count below the number of rows gives the newest entries. Both deletes run nothing for
// a filter that sets no condition.
constexpr Family kFamily = {kLog, kListFilter, kDeleteFilter, EmptyFilter::DeletesNothing,
                            Order::Reverse};
constexpr Family kRangeFamily = {kLog, {}, kRange, EmptyFilter::DeletesNothing};

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddLogData(DbContext *h, const LogData *rec) {
    return addRecord(h, kFamily, rec);
}

DRELM_API int32_t kovi_SQLite_SelectLogData(DbContext *h, const LogData *filter, int32_t count,
                                            LogData *array) {
    return selectCounted(h, kFamily, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_DelLogData(DbContext *h, const LogData *filter) {
    return deleteFiltered(h, kFamily, filter);
}

DRELM_API int32_t kovi_SQLite_DelLogRangeData(DbContext *h, const LogData *range) {
    return deleteFiltered(h, kRangeFamily, range);
}

}  // extern "C"
