// Copying cached rows into records, the generic statements, and the release of
// returned arrays.
#include "frame/query.h"

namespace drelm {

void copyRow(const Connection &connection, const Table &table, int row, void *record) {
    int column = 1;  // column 0 is the row key, which records do not hold
    for (const Column &field : table.columns) {
        if (field.copied) copyCell(field, record, connection.cellText(row, column));
        ++column;
    }
}

void copyRows(const Connection &connection, const Table &table, void *records, int32_t count,
              Order order) {
    std::memset(records, 0, static_cast<size_t>(count) * table.recordSize);
    const int rows = connection.rows();
    for (int32_t i = 0; i < count && i < rows; ++i) {
        int row = order == Order::Forward ? i + 1 : rows - i;
        copyRow(connection, table, row, static_cast<char *>(records) + i * table.recordSize);
    }
}

void copyKeys(const Connection &connection, int32_t *keys, int32_t count) {
    const int rows = connection.rows();
    for (int32_t i = 0; i < count && i < rows; ++i)
        keys[i] = textToInt32(connection.cellText(i + 1, 0));
}

int32_t insertRecord(Connection &connection, const Table &table, const void *record) {
    return connection.run(Sql::insert(table, record));
}

int32_t selectRecords(Connection &connection, const Table &table, const Filter &rules,
                      const void *filter, bool switchOn) {
    return queryRows(connection, Sql::selectAll(table).where(rules, filter, switchOn));
}

int32_t deleteRecords(Connection &connection, const Table &table, const Filter &rules,
                      const void *filter, EmptyFilter empty) {
    Sql sql = Sql::deleteFrom(table).where(rules, filter);
    if (!sql.hasCondition() && empty == EmptyFilter::DeletesNothing) return 0;
    return connection.run(sql);
}

}  // namespace drelm

namespace {

// Arrays come from calloc in returnArray; any release function frees any of them,
// and none needs the connection.
int32_t releaseArray(DbContext *context, void *array) {
    if (!context || !array) return -1;
    std::free(array);
    return 0;
}

}  // namespace

// The ten names under which callers release returned arrays.
#define DRELM_RELEASE(name)                             \
    DRELM_API int32_t name(DbContext *h, void *array) { \
        return releaseArray(h, array);                  \
    }

extern "C" {

DRELM_RELEASE(kovi_SQLite_FreeAlarmInfoDataExSave)
DRELM_RELEASE(kovi_SQLite_FreeAlarmInfoDataSave)
DRELM_RELEASE(kovi_SQLite_FreeChanDataSave)
DRELM_RELEASE(kovi_SQLite_FreeDevDataSave)
DRELM_RELEASE(kovi_SQLite_FreeDubiousFaceDataSave)
DRELM_RELEASE(kovi_SQLite_FreeOrgDataSave)
DRELM_RELEASE(kovi_SQLite_FreeRecordDataSave)
DRELM_RELEASE(kovi_SQLite_FreeRelateChanDataSave)
DRELM_RELEASE(kovi_SQLite_FreeTargetFaceDataSave)
DRELM_RELEASE(kovi_SQLite_FreeUserDataSave)

}  // extern "C"
