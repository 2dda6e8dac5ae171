// The alarm listings: by the alarm filter, by a window of 50 row keys, and page by
// page (50 rows a page) per handling state or per device channel. None modifies.
//
// Windows and pages are computed in 64 bits: a first key near the int32 limit or a
// huge page number gives a short or empty result, never an overflowed bound. Every
// caller value, those integers included, is bound.
#include "tables/alarms.h"

namespace drelm {
namespace {

using namespace alarm;

constexpr int64_t kWindow = 50;    // row keys per window
constexpr int64_t kPageSize = 50;  // rows per page
constexpr int32_t kFirstTen = 10;

Sql window(int32_t firstId) {
    return Sql::select(kAlarms).whereIdBetween(firstId, firstId + kWindow - 1).orderById();
}

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_SelectAlarmInfoData(DbContext *h, const AlarmInfoData *filter,
                                                  int32_t count, AlarmInfoData *array) {
    return selectCounted(h, __func__, kAlarms, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_SelectAlarmInfoDataSave(DbContext *h, const AlarmInfoData *filter,
                                                      int32_t *count, AlarmInfoData **array,
                                                      int32_t anyDealType, int32_t firstTenOnly) {
    if (!filter) return -1;
    return returnArray(h, __func__, kAlarms, count, array, [&] {
        Sql sql = filteredListing(kAlarms, filter,
                                  anyDealType != 0 ? Optional::Omitted : Optional::Included);
        if (firstTenOnly != 0) sql.limit(kFirstTen);
        return sql;
    });
}

// The first key is tested on the copying call too, although only the counting call
// uses it.
DRELM_API int32_t kovi_SQLite_SelectAlarmInfoDataEx(DbContext *h, int32_t firstId, int32_t count,
                                                    AlarmInfoData *array) {
    if (firstId <= 0) return -1;
    return countThenCopy(h, __func__, kAlarms, count, array,
                         [&](DbConnection &c) { return queryRows(c, window(firstId)); });
}

DRELM_API int32_t kovi_SQLite_SelectAlarmInfoDataExSave(DbContext *h, int32_t firstId,
                                                        int32_t *count, AlarmInfoData **array) {
    if (firstId < 0) return -1;
    return returnArray(h, __func__, kAlarms, count, array, [&] { return window(firstId); });
}

// Pages list in row-key order: page 1 is the first 50 rows.
DRELM_API int32_t kovi_SQLite_SelectAlarmInfoDataShowSave(DbContext *h, int32_t pageNumber,
                                                          int32_t dealType, int32_t *count,
                                                          AlarmInfoData **array) {
    if (pageNumber <= 0) return -1;
    return returnPage(h, __func__, kAlarms, count, array, pageNumber, kPageSize,
                      [&](Sql &sql) { sql.whereKey(kStatePage, {dealType}); });
}

// Only dealType, devId, alarmType and devChanNo of the filter are read, and all four
// are always compared.
DRELM_API int32_t kovi_SQLite_SelectAlarmInfoDataChanShowSave(DbContext *h, int32_t pageNumber,
                                                              const AlarmInfoData *filter,
                                                              int32_t *count,
                                                              AlarmInfoData **array) {
    if (pageNumber <= 0 || !filter) return -1;
    return returnPage(h, __func__, kAlarms, count, array, pageNumber, kPageSize,
                      [&](Sql &sql) { sql.whereKeyFromRecord(kChannelPage, filter); });
}

}  // extern "C"
