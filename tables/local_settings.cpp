// The client's own state between runs: the remembered login (login_tab) and the local
// configuration (local_tab). Each table holds one row, the record last saved: a save
// replaces the table's contents, a read gives the row of the lowest key, a clear
// empties it.
#include "tables/tables.h"

namespace drelm {
namespace {

constexpr FieldBinding kLoginColumns[] = {
    DRELM_COLUMN(LoginData, lock),
    DRELM_COLUMN_AS(LoginData, autoLogin, "auto"),
    DRELM_COLUMN(LoginData, userName),
    DRELM_COLUMN(LoginData, loginPsw),
};

// Every field keeps its column's name, mixed capitals included.
constexpr FieldBinding kLocalColumns[] = {
    DRELM_COLUMN(LocalConfigData, divisionScreen),
    DRELM_COLUMN(LocalConfigData, treeLevel),
    DRELM_COLUMN(LocalConfigData, mainScreen),
    DRELM_COLUMN(LocalConfigData, checkScreen),
    DRELM_COLUMN(LocalConfigData, mapScreen),
    DRELM_COLUMN(LocalConfigData, alarmScreen),
    DRELM_COLUMN(LocalConfigData, autoTaskId),
    DRELM_COLUMN(LocalConfigData, autoTaskName),
    DRELM_COLUMN(LocalConfigData, fullScreen),
    DRELM_COLUMN(LocalConfigData, OnlyRead),
    DRELM_COLUMN(LocalConfigData, recordPath),
    DRELM_COLUMN(LocalConfigData, picPath),
    DRELM_COLUMN(LocalConfigData, talkPath),
    DRELM_COLUMN(LocalConfigData, downloadPath),
    DRELM_COLUMN(LocalConfigData, recordTime),
    DRELM_COLUMN(LocalConfigData, talkDownload),
    DRELM_COLUMN(LocalConfigData, windowTool),
    DRELM_COLUMN(LocalConfigData, devName),
    DRELM_COLUMN(LocalConfigData, mapShow),
    DRELM_COLUMN(LocalConfigData, logNum),
    DRELM_COLUMN(LocalConfigData, connectType),
    DRELM_COLUMN(LocalConfigData, preTimeForPlayback),
    DRELM_COLUMN(LocalConfigData, timeInterval),
    DRELM_COLUMN(LocalConfigData, timeBound),
    DRELM_COLUMN(LocalConfigData, videoRecord),
    DRELM_COLUMN(LocalConfigData, VideoMotion),
    DRELM_COLUMN(LocalConfigData, VideoShelter),
    DRELM_COLUMN(LocalConfigData, videoLost),
    DRELM_COLUMN(LocalConfigData, videoOut),
    DRELM_COLUMN(LocalConfigData, solution),
    DRELM_COLUMN(LocalConfigData, OSDPostion),
    DRELM_COLUMN(LocalConfigData, OSDSize),
    DRELM_COLUMN(LocalConfigData, OSDAble),
    DRELM_COLUMN(LocalConfigData, bkColor),
    DRELM_COLUMN(LocalConfigData, textColor),
    DRELM_COLUMN(LocalConfigData, comm),
    DRELM_COLUMN(LocalConfigData, baudRate),
    DRELM_COLUMN(LocalConfigData, Parity),
    DRELM_COLUMN(LocalConfigData, byteSize),
    DRELM_COLUMN(LocalConfigData, stopBits),
};

// Empties the table and inserts the record under one holding of the lock, so that no
// other caller sees the table empty or with two rows. A clear that fails changes
// nothing and gives -1 without inserting; an insert that fails leaves the table empty
// and gives -1.
int32_t replaceRow(DbContext *h, const char *exportName, const Table &table, const void *rec) {
    if (!rec) return -1;
    return modifying(h, exportName, [&](DbConnection &c) {
        if (c.run(Sql::deleteFrom(table)) != 0) return -1;
        return c.run(Sql::insert(table, rec));
    });
}

// The record is zeroed before anything else, so that it is all zeros whenever no row
// was read, a disconnected context included. 1 when a row was read, else 0.
int32_t readFirstRow(DbContext *h, const char *exportName, const Table &table, void *out) {
    if (!h || !out) return -1;
    std::memset(out, 0, table.recordSize());
    return withConnection(h, exportName, [&](DbConnection &c) -> int32_t {
        if (queryRows(c, Sql::select(table).orderById()) <= 0) return 0;
        copyRow(c, table, 1, out);
        return 1;
    });
}

int32_t clearTable(DbContext *h, const char *exportName, const Table &table) {
    return modifying(h, exportName, [&](DbConnection &c) { return c.run(Sql::deleteFrom(table)); });
}

}  // namespace

// The table as kovi_SQLite_CreateTab makes it: the text is part of the file format.
extern const TableSchema kLoginSchema = {
    "login_tab",
    "( id INTEGER PRIMARY KEY, lock INTEGER, auto INTEGER, userName VARCHAR(100), loginPsw "
    "VARCHAR(400) );"};
const Table kLogin = describeTable<LoginData>(kLoginSchema.name, kLoginColumns);
// The table as kovi_SQLite_CreateTab makes it: the text is part of the file format.
extern const TableSchema kLocalConfigSchema = {
    "local_tab",
    "( id INTEGER PRIMARY KEY, divisionScreen VARCHAR(40), treeLevel INTEGER, mainScreen "
    "INTEGER, \t\t\t\t\t\t\t  checkScreen INTEGER, mapScreen INTEGER, alarmScreen INTEGER, "
    "autoTaskId INTEGER, autoTaskName VARCHAR(100), \t\t\t\t\t\t\t  fullScreen INTEGER, OnlyRead "
    "INTEGER, recordPath VARCHAR(600), picPath VARCHAR(600), talkPath VARCHAR(600), "
    "\t\t\t\t\t\t\t  downloadPath VARCHAR(600), recordTime INTEGER, talkDownload INTEGER, "
    "windowTool INTEGER, devName INTEGER, \t\t\t\t\t\t\t  mapShow INTEGER, logNum INTEGER, "
    "connectType INTEGER, preTimeForPlayback INTEGER, timeInterval INTEGER, \t\t\t\t\t\t\t  "
    "timeBound INTEGER, videoRecord INTEGER, VideoMotion INTEGER, VideoShelter INTEGER, videoLost "
    "INTEGER, \t\t\t\t\t\t\t  videoOut INTEGER, solution INTEGER, OSDPostion INTEGER, OSDSize "
    "INTEGER, OSDAble INTEGER, bkColor VARCHAR(400), \t\t\t\t\t\t\t  textColor VARCHAR(400), comm "
    "INTEGER, baudRate INTEGER, Parity INTEGER, byteSize INTEGER, stopBits INTEGER);"};
const Table kLocalConfig = describeTable<LocalConfigData>(kLocalConfigSchema.name, kLocalColumns);

}  // namespace drelm

using namespace drelm;

extern "C" {

DRELM_API int32_t kovi_SQLite_AddLoginData(DbContext *h, const LoginData *rec) {
    return replaceRow(h, __func__, kLogin, rec);
}

DRELM_API int32_t kovi_SQLite_SelectLoginData(DbContext *h, LoginData *out) {
    return readFirstRow(h, __func__, kLogin, out);
}

DRELM_API int32_t kovi_SQLite_DelLoginData(DbContext *h) {
    return clearTable(h, __func__, kLogin);
}

DRELM_API int32_t kovi_SQLite_AddLocalConfigData(DbContext *h, const LocalConfigData *rec) {
    return replaceRow(h, __func__, kLocalConfig, rec);
}

DRELM_API int32_t kovi_SQLite_SelectLocalConfigData(DbContext *h, LocalConfigData *out) {
    return readFirstRow(h, __func__, kLocalConfig, out);
}

DRELM_API int32_t kovi_SQLite_DelLocalConfigData(DbContext *h) {
    return clearTable(h, __func__, kLocalConfig);
}

}  // extern "C"
