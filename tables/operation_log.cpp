// The operation log in log_tab. Entries are written and deleted, never updated. Times
// are text compared as SQLite compares them, so ranges work when every time is
// written in one fixed-width, year-first form.
#include "tables/tables.h"

namespace drelm {
namespace {

// The delete by a time range alone.
constexpr Filter kRange = Filter::Extra;

// A listing goes by a time range, never by one time; a delete the other way round,
// and never by language. The range has both bounds excluded, and takes no part with
// only one bound set; its bounds are compared with logTime and never stored. A device
// key takes part only when it starts with a positive number, and is then compared as
// the whole text ("12" does not match "012"). A client has a few users, so one user
// names a large share of the entries: the user's index serves a filter whose first
// condition is the user; behind an earlier one (a time range, whose index then serves)
// the user is compared as +userName.
constexpr FieldBinding kColumns[] = {
    DRELM_COLUMN(LogData, logTime).deletes(Test::TextSet),
    DRELM_COLUMN_AS(LogData, fromTime, "logTime")
        .filterOnly()
        .selects(Test::Bound, Op::Gt)
        .in(kRange, Test::Bound, Op::Gt),
    DRELM_COLUMN_AS(LogData, toTime, "logTime")
        .filterOnly()
        .selects(Test::Bound, Op::Lt)
        .in(kRange, Test::Bound, Op::Lt),
    DRELM_COLUMN(LogData, devId).filters(Test::LeadingPositive),
    DRELM_COLUMN(LogData, devType).filters(Test::Positive),
    DRELM_COLUMN(LogData, logContent),
    DRELM_COLUMN(LogData, operationType).filters(Test::TextSet),
    DRELM_COLUMN(LogData, errorInfo),
    DRELM_COLUMN(LogData, logType).filters(Test::Positive),
    DRELM_COLUMN(LogData, queryType).filters(Test::Positive),
    DRELM_COLUMN(LogData, userName).coarseKey().filters(Test::TextSet),
    DRELM_COLUMN(LogData, language).selects(Test::Positive),
};

}  // namespace

// The table as kovi_SQLite_CreateTab makes it: the text is part of the file format.
extern const TableSchema kLogSchema = {
    "log_tab",
    "( id INTEGER PRIMARY KEY, logTime DATETIME, devId VARCHAR(100), devType INTEGER, logContent "
    "VARCHAR(512), \t\t\t\t\t\t\t  operationType VARCHAR(200), errorInfo VARCHAR(512), logType "
    "INTEGER, queryType INTEGER, userName VARCHAR(100), language INTEGER );"};
// Rows come in the order they were added; the copy hands back the newest first, so a
// count below the number of rows gives the newest entries. Both deletes run nothing
// for a filter that sets no condition.
const Table kLog =
    describeTable<LogData>(kLogSchema.name, kColumns, EmptyFilter::DeletesNothing, Order::Reverse);

}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddLogData(DbContext *h, const LogData *rec) {
    return addRecord(h, __func__, kLog, rec);
}

// The filtered listing in row-key order, the order of the entries as added (a range read
// through the time index would come in time order).
DRELM_API int32_t kovi_SQLite_SelectLogData(DbContext *h, const LogData *filter, int32_t count,
                                            LogData *array) {
    return selectCounted(h, __func__, kLog, filter, count, array);
}

DRELM_API int32_t kovi_SQLite_DelLogData(DbContext *h, const LogData *filter) {
    return deleteFiltered(h, __func__, kLog, filter);
}

DRELM_API int32_t kovi_SQLite_DelLogRangeData(DbContext *h, const LogData *range) {
    return deleteFiltered(h, __func__, kLog, range, kRange);
}

}  // extern "C"
