// The alarm listings: by the alarm filter, by a window of 50 row keys, and page by
// page (50 rows a page) per handling state or per device channel. None modifies.
//
// Windows and pages are computed in 64 bits: a first key near the int32 limit or a
// huge page number gives a short or empty result, never an overflowed bound. Every
// caller value, those integers included, is bound.
#include "tables/alarms.h"

namespace drelm {
namespace {

constexpr int64_t kWindow = 50;    // row keys per window
constexpr int64_t kPageSize = 50;  // rows per page
constexpr int32_t kFirstTen = 10;

int32_t selectFiltered(Connection &c, const AlarmInfoData *filter, bool anyDealType,
                       bool firstTenOnly) {
    Sql sql = Sql::selectAll(kAlarms).where(kAlarmFilter, filter, !anyDealType);
    if (firstTenOnly) sql.text(" ORDER BY id LIMIT ").param(kFirstTen);
    return queryRows(c, sql);
}

int32_t selectWindow(Connection &c, int32_t firstId) {
    Sql sql("SELECT * from ");
    sql.text(kAlarms.name)
        .text(" where id between ")
        .param(static_cast<int64_t>(firstId))
        .text(" and ")
        .param(firstId + kWindow - 1);
    return queryRows(c, sql);
}

// A page of a statement that selects in table order: page 1 is its first 50 rows.
Sql &page(Sql &sql, int32_t number) {
    return sql.text(" limit ").param((number - 1) * kPageSize).text(", ").param(kPageSize);
}

}  // namespace
}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_SelectAlarmInfoData(DbContext *h, const AlarmInfoData *filter,
                                                  int32_t count, AlarmInfoData *array) {
    return selectCounted(h, kAlarmFamily, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_SelectAlarmInfoDataSave(DbContext *h, const AlarmInfoData *filter,
                                                      int32_t *count, AlarmInfoData **array,
                                                      int32_t anyDealType, int32_t firstTenOnly) {
    if (!filter) return -1;
    return returnArray(h, kAlarms, count, array, [&](Connection &c) {
        return selectFiltered(c, filter, anyDealType != 0, firstTenOnly != 0);
    });
}

// The first key is tested on the copying call too, although only the counting call
// uses it.
DRELM_API int32_t kovi_SQLite_SelectAlarmInfoDataEx(DbContext *h, int32_t firstId, int32_t count,
                                                    AlarmInfoData *array) {
    if (firstId <= 0) return -1;
    return countThenCopy(h, kAlarms, count, array,
                         [&](Connection &c) { return selectWindow(c, firstId); });
}

DRELM_API int32_t kovi_SQLite_SelectAlarmInfoDataExSave(DbContext *h, int32_t firstId,
                                                        int32_t *count, AlarmInfoData **array) {
    if (firstId < 0) return -1;
    return returnArray(h, kAlarms, count, array,
                       [&](Connection &c) { return selectWindow(c, firstId); });
}

DRELM_API int32_t kovi_SQLite_SelectAlarmInfoDataShowSave(DbContext *h, int32_t pageNumber,
                                                          int32_t dealType, int32_t *count,
                                                          AlarmInfoData **array) {
    if (pageNumber <= 0) return -1;
    return returnArray(h, kAlarms, count, array, [&](Connection &c) {
        Sql sql("SELECT * from ");
        sql.text(kAlarms.name).text(" where dealType = ").param(dealType).text(" and id");
        return queryRows(c, page(sql, pageNumber));
    });
}

// Only dealType, devId, alarmType and devChanNo of the filter are read, and all four
// are always compared.
DRELM_API int32_t kovi_SQLite_SelectAlarmInfoDataChanShowSave(DbContext *h, int32_t pageNumber,
                                                              const AlarmInfoData *filter,
                                                              int32_t *count,
                                                              AlarmInfoData **array) {
    if (pageNumber <= 0 || !filter) return -1;
    return returnArray(h, kAlarms, count, array, [&](Connection &c) {
        Sql sql = Sql::selectAll(kAlarms)
                      .where("dealType", Op::Eq, filter->dealType)
                      .where(kChannelKey, filter)
                      .where("id", Op::Ne, 0);
        return queryRows(c, page(sql, pageNumber));
    });
}

}  // extern "C"
