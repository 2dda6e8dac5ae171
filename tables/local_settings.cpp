// The client's own state between runs: the remembered login (login_tab) and the local
// configuration (local_tab). Each table holds one row, the record last saved: a save
// replaces the table's contents, a read gives the first row, a clear empties it.
#include "frame/query.h"

namespace drelm {
namespace {

constexpr Column kLoginColumns[] = {
    DRELM_FIELD(LoginData, lock),
    DRELM_FIELD_AS(LoginData, autoLogin, "auto"),
    DRELM_FIELD(LoginData, userName),
    DRELM_FIELD(LoginData, loginPsw),
};
constexpr Table kLogin = describeTable<LoginData>("login_tab", kLoginColumns);

// Every field keeps its column's name, mixed capitals included.
#define DRELM_LOCAL(field) DRELM_FIELD(LocalConfigData, field)
constexpr Column kLocalColumns[] = {
    DRELM_LOCAL(divisionScreen), DRELM_LOCAL(treeLevel),
    DRELM_LOCAL(mainScreen),     DRELM_LOCAL(checkScreen),
    DRELM_LOCAL(mapScreen),      DRELM_LOCAL(alarmScreen),
    DRELM_LOCAL(autoTaskId),     DRELM_LOCAL(autoTaskName),
    DRELM_LOCAL(fullScreen),     DRELM_LOCAL(OnlyRead),
    DRELM_LOCAL(recordPath),     DRELM_LOCAL(picPath),
    DRELM_LOCAL(talkPath),       DRELM_LOCAL(downloadPath),
    DRELM_LOCAL(recordTime),     DRELM_LOCAL(talkDownload),
    DRELM_LOCAL(windowTool),     DRELM_LOCAL(devName),
    DRELM_LOCAL(mapShow),        DRELM_LOCAL(logNum),
    DRELM_LOCAL(connectType),    DRELM_LOCAL(preTimeForPlayback),
    DRELM_LOCAL(timeInterval),   DRELM_LOCAL(timeBound),
    DRELM_LOCAL(videoRecord),    DRELM_LOCAL(VideoMotion),
    DRELM_LOCAL(VideoShelter),   DRELM_LOCAL(videoLost),
    DRELM_LOCAL(videoOut),       DRELM_LOCAL(solution),
    DRELM_LOCAL(OSDPostion),     DRELM_LOCAL(OSDSize),
    DRELM_LOCAL(OSDAble),        DRELM_LOCAL(bkColor),
    DRELM_LOCAL(textColor),      DRELM_LOCAL(comm),
    DRELM_LOCAL(baudRate),       DRELM_LOCAL(Parity),
    DRELM_LOCAL(byteSize),       DRELM_LOCAL(stopBits),
};
#undef DRELM_LOCAL
constexpr Table kLocal = describeTable<LocalConfigData>("local_tab", kLocalColumns);

// Empties the table and inserts the record under one holding of the lock, so that no
// other caller sees the table empty or with two rows. A clear that fails changes
// nothing and gives -1 without inserting; an insert that fails leaves the table empty
// and gives -1.
int32_t replaceRow(DbContext *h, const Table &table, const void *rec) {
    if (!rec) return -1;
    return modifying(h, [&](Connection &c) {
        if (c.run(Sql::deleteFrom(table)) != 0) return -1;
        return insertRecord(c, table, rec);
    });
}

// The record is zeroed before anything else, so that it is all zeros whenever no row
// was read, a disconnected context included. 1 when a row was read, else 0.
int32_t readFirstRow(DbContext *h, const Table &table, void *out) {
    if (!h || !out) return -1;
    std::memset(out, 0, table.recordSize);
    return withConnection(h, [&](Connection &c) -> int32_t {
        if (queryRows(c, Sql::selectAll(table)) <= 0) return 0;
        copyRow(c, table, 1, out);
        return 1;
    });
}

int32_t clearTable(DbContext *h, const Table &table) {
    return modifying(h, [&](Connection &c) { return c.run(Sql::deleteFrom(table)); });
}

}  // namespace
}  // namespace drelm

using namespace drelm;

// The save, the read and the clear of one single-row table.
#define DRELM_SINGLE_ROW(Record, table, save, read, clear)    \
    DRELM_API int32_t save(DbContext *h, const Record *rec) { \
        return replaceRow(h, table, rec);                     \
    }                                                         \
    DRELM_API int32_t read(DbContext *h, Record *out) {       \
        return readFirstRow(h, table, out);                   \
    }                                                         \
    DRELM_API int32_t clear(DbContext *h) {                   \
        return clearTable(h, table);                          \
    }

extern "C" {

DRELM_SINGLE_ROW(LoginData, kLogin, kovi_SQLite_AddLoginData, kovi_SQLite_SelectLoginData,
                 kovi_SQLite_DelLoginData)
DRELM_SINGLE_ROW(LocalConfigData, kLocal, kovi_SQLite_AddLocalConfigData,
                 kovi_SQLite_SelectLocalConfigData, kovi_SQLite_DelLocalConfigData)

}  // extern "C"
