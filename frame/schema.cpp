// The thirteen fixed tables, created by kovi_SQLite_CreateTab. SQLite keeps each
// statement's text as it stands in its schema table, so the texts, their spacing and
// their tabs included, are part of the file format: other programs reading the file
// and files written by earlier clients have exactly these tables.
#include "frame/schema.h"

#include <cstring>

#include "frame/context.h"

namespace drelm {

// Each family's table, as its own file describes it beside its columns, in the order
// kovi_SQLite_CreateTab makes them; each statement reads "CREATE TABLE <name><body>".
const TableSchema kSchema[kFixedTableCount] = {
    kOrganisationsSchema, kDevicesSchema,         kChannelsSchema,     kUsersSchema,
    kLogSchema,           kLocalConfigSchema,     kLoginSchema,        kMapNodesSchema,
    kAlarmsSchema,        kRelatedChannelsSchema, kDubiousFacesSchema, kTargetFacesSchema,
    kRecordingsSchema,
};

const char *const kRightTableBody = "( id INTEGER PRIMARY KEY, right INTEGER );";

std::string createStatement(const TableSchema &table) {
    return std::string("CREATE TABLE ") + table.name + table.body;
}

// Lookup indexes on the columns that name the rows of most calls: an alarm's key in
// the alarm table and the three tables of rows under an alarm, and the log's time, by
// which its ranges are listed and deleted; the alarms' handling state and device, by
// which the list views page and count; and the log's user, by whom its view lists. The
// handling state names half the alarms a value, a device or a user a large share of
// its table: behind a more selective condition each is compared as +column, which keeps
// its index out of that statement's plan (FieldBinding::coarse). An equality lookup through an
// index gives its rows in row-key order, as a scan does; the log's listing orders by row key
// itself, since its range read through the index comes in time order.
const char *const kIndexes[kIndexCount] = {
    "CREATE INDEX IF NOT EXISTS drelm_alarminfo_gId ON alarminfo_tab(gId)",
    "CREATE INDEX IF NOT EXISTS drelm_relatechan_gId ON relatechan_tab(gId)",
    "CREATE INDEX IF NOT EXISTS drelm_dubiousface_gId ON dubiousface_tab(gId)",
    "CREATE INDEX IF NOT EXISTS drelm_targetface_gId ON targetface_tab(gId)",
    "CREATE INDEX IF NOT EXISTS drelm_log_logTime ON log_tab(logTime)",
    "CREATE INDEX IF NOT EXISTS drelm_alarminfo_dealType ON alarminfo_tab(dealType)",
    "CREATE INDEX IF NOT EXISTS drelm_alarminfo_devId ON alarminfo_tab(devId)",
    "CREATE INDEX IF NOT EXISTS drelm_log_userName ON log_tab(userName)",
};

}  // namespace drelm

namespace {

// The table whose creation CreateTab's result reports: the last one a file of an
// older release could lack.
constexpr const char *kResultTable = "record_tab";

}  // namespace

using namespace drelm;

extern "C" {

// Runs the thirteen statements in order; a refused one (a table that exists) does not
// stop the others, and the result is that of record_tab's. Then the lookup indexes are
// made where they are missing, on new and existing tables alike; they take no part in
// the result (one that cannot be made leaves its table to be scanned, as before). The
// new tables are committed
// before the call returns, so that other handles on the file can use them at once and
// a process that ends right after keeps them; a commit that fails leaves them pending
// like any write.
DRELM_API int32_t kovi_SQLite_CreateTab(DbContext *h) {
    return modifying(h, __func__, [](DbConnection &connection) {
        connection.runUnbounded();  // an index built over a large table takes a while
        int32_t result = -1;
        for (const TableSchema &table : kSchema) {
            const int32_t rc = connection.run(Sql(createStatement(table).c_str()).once());
            if (std::strcmp(table.name, kResultTable) == 0) result = rc;
        }
        for (const char *index : kIndexes) connection.run(Sql(index).once());
        if (connection.inTransaction()) connection.commitAndBegin();
        return result;
    });
}

}  // extern "C"
