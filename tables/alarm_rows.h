// The operations shared by the tables whose rows are kept under an alarm's gId
// (related channels, dubious and target faces): one description of each table, and
// each operation written once for all of them.
#pragma once

#include "frame/query.h"

namespace drelm {

struct AlarmRows {
    Table table;
    Span<Rule> selectFilter;
    Span<Rule> deleteFilter;  // an empty one deletes nothing
    Span<Column> updated;     // what the update by alarm key sets
};

inline int32_t addRow(DbContext *h, const AlarmRows &rows, const void *rec) {
    if (!rec) return -1;
    return modifying(h, [&](Connection &c) { return insertRecord(c, rows.table, rec); });
}

inline int32_t selectRows(DbContext *h, const AlarmRows &rows, const void *filter, int32_t count,
                          void *array) {
    if (!filter) return -1;
    return countThenCopy(h, rows.table, count, array, [&](Connection &c) {
        return selectRecords(c, rows.table, rows.selectFilter, filter);
    });
}

template <class Record>
int32_t returnRows(DbContext *h, const AlarmRows &rows, const Record *filter, int32_t *count,
                   Record **array) {
    if (!filter) return -1;
    return returnArray(h, rows.table, count, array, [&](Connection &c) {
        return selectRecords(c, rows.table, rows.selectFilter, filter);
    });
}

// The rows are named by the key, never by the record's own gId; a null or empty key
// names no alarm and is refused before anything is marked.
inline int32_t updateByAlarm(DbContext *h, const AlarmRows &rows, const char *key,
                             const void *rec) {
    if (!rec || !key || key[0] == '\0') return -1;
    return modifying(h, [&](Connection &c) {
        return c.run(Sql::update(rows.table, rows.updated, rec).where("gId", Op::Eq, key));
    });
}

inline int32_t deleteRows(DbContext *h, const AlarmRows &rows, const void *filter) {
    if (!filter) return -1;
    return modifying(h, [&](Connection &c) {
        return deleteRecords(c, rows.table, rows.deleteFilter, filter, EmptyFilter::DeletesNothing);
    });
}

// Every row goes, and only on a confirm other than 0.
inline int32_t deleteAll(DbContext *h, const Table &table, int32_t confirm) {
    if (confirm == 0) return -1;
    return modifying(h, [&](Connection &c) { return c.run(Sql::deleteFrom(table)); });
}

}  // namespace drelm
