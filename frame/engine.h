// The table operations, written once for every family: add a record, select in two
// calls (count, then copy) or as a returned array, update by a form and its key,
// delete under a filter or everything, look up row keys. Each takes the export's name,
// the family's Table and the caller's arguments, runs in the frame of frame/context.h
// and builds its statement with frame/sql.h; an export is one call of one of these, or
// a few lines of its own where its family has an operation no other family has.
#pragma once

#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "frame/context.h"
#include "frame/sql.h"

namespace drelm {

// Runs a query and gives the number of rows it cached; a refused query caches none.
inline int32_t queryRows(DbConnection &connection, const Sql &sql) {
    int rc = connection.query(sql);
    return rc < 0 ? -1 : connection.rows();
}

// Copies one cached row into one record, column by column as the table describes.
void copyRow(const DbConnection &connection, const Table &table, int row, void *record);
// Zero-fills `count` records, then copies cached rows into them in the table's copy
// order (row 1 into record 0, or the last row into record 0) as far as both go.
void copyRows(const DbConnection &connection, const Table &table, void *records, int32_t count);

// What a key lookup leaves in the entries beyond the rows it found.
enum class Unfound { Kept, Zeroed };
// Stores column 0 of the cached rows as integers: entry i from row i+1, as far as both
// go.
void copyKeys(const DbConnection &connection, int32_t *keys, int32_t count, Unfound unfound);

// A selection in two calls. The counting call (no array, count 0) runs `query`, which
// caches the rows and gives their number; the copying call (an array and a count above
// 0) runs nothing and copies the cached rows with `copy`; any other combination does
// nothing and gives 0.
template <class Query, class Copy>
int32_t countThenCopy(DbContext *context, const char *exportName, int32_t count, void *array,
                      Query &&query, Copy &&copy) {
    return withConnection(context, exportName, [&](DbConnection &connection) -> int32_t {
        if (!array && count == 0) return query(connection);
        if (array && count > 0) copy(connection, array, count);
        return 0;
    });
}

// The count-then-copy of whole records.
template <class Query>
int32_t countThenCopy(DbContext *context, const char *exportName, const Table &table, int32_t count,
                      void *array, Query &&query) {
    return countThenCopy(context, exportName, count, array, query,
                         [&](DbConnection &connection, void *records, int32_t n) {
                             copyRows(connection, table, records, n);
                         });
}

// The count-then-copy of row keys.
template <class Query>
int32_t lookUpKeys(DbContext *context, const char *exportName, int32_t count, int32_t *keys,
                   Unfound unfound, Query &&query) {
    return countThenCopy(context, exportName, count, keys, query,
                         [&](DbConnection &connection, void *array, int32_t n) {
                             copyKeys(connection, static_cast<int32_t *>(array), n, unfound);
                         });
}

// A selection in one call: runs `query`, and when it cached rows, allocates a zeroed
// array of at most `limit` records, copies the rows into it and stores it with its
// length. Without rows the count is 0 and the array pointer is left as it was.
template <class Record, class Query>
int32_t returnArray(DbContext *context, const char *exportName, const Table &table, int32_t *count,
                    Record **array, Query &&query, int32_t limit = INT32_MAX) {
    assert(sizeof(Record) == table.recordSize());
    if (!context || !count || !array) return -1;
    return withConnection(context, exportName, [&](DbConnection &connection) -> int32_t {
        int32_t rows = query(connection);
        if (rows <= 0) {
            *count = 0;
            return rows < 0 ? -1 : 0;
        }
        if (rows > limit) rows = limit;
        void *records = std::calloc(static_cast<size_t>(rows), table.recordSize());
        if (!records) {
            *count = 0;
            return -1;
        }
        for (int32_t i = 0; i < rows; ++i)
            copyRow(connection, table, i + 1,
                    static_cast<char *>(records) + i * table.recordSize());
        *array = static_cast<Record *>(records);
        *count = rows;
        return 0;
    });
}

template <class Record>
int32_t addRecord(DbContext *h, const char *exportName, const Table &table, const Record *record) {
    assert(sizeof(Record) == table.recordSize());
    if (!record) return -1;
    return modifying(h, exportName,
                     [&](DbConnection &c) { return c.run(Sql::insert(table, record)); });
}

// Count-then-copy under the table's select filter, with its optional conditions or
// without.
template <class Record>
int32_t selectCounted(DbContext *h, const char *exportName, const Table &table,
                      const Record *filter, int32_t count, Record *array,
                      Optional optional = Optional::Included) {
    assert(sizeof(Record) == table.recordSize());
    if (!filter) return -1;
    return countThenCopy(h, exportName, table, count, array, [&](DbConnection &c) {
        return queryRows(c, Sql::select(table).where(Filter::Select, filter, optional));
    });
}

// A returned array under the table's select filter.
template <class Record>
int32_t selectReturned(DbContext *h, const char *exportName, const Table &table,
                       const Record *filter, int32_t *count, Record **array,
                       Optional optional = Optional::Included) {
    if (!filter) return -1;
    return returnArray(h, exportName, table, count, array, [&](DbConnection &c) {
        return queryRows(c, Sql::select(table).where(Filter::Select, filter, optional));
    });
}

// Deletes under one of the table's filters (its delete filter unless another is
// named); a filter that sets nothing deletes what the table's rule says.
template <class Record>
int32_t deleteFiltered(DbContext *h, const char *exportName, const Table &table,
                       const Record *filter, Filter which = Filter::Delete) {
    assert(sizeof(Record) == table.recordSize());
    if (!filter) return -1;
    return modifying(h, exportName, [&](DbConnection &c) {
        Sql sql = Sql::deleteFrom(table).where(which, filter);
        if (!sql.hasCondition() && table.emptyDelete() == EmptyFilter::DeletesNothing) return 0;
        return c.run(sql);
    });
}

// Every row goes, and only on a confirm other than 0.
inline int32_t deleteAll(DbContext *h, const char *exportName, const Table &table,
                         int32_t confirm) {
    if (confirm == 0) return -1;
    return modifying(h, exportName, [&](DbConnection &c) { return c.run(Sql::deleteFrom(table)); });
}

// One update form: its columns from the record, on the rows whose key columns equal
// `keys` (in row order).
template <class Record>
int32_t updateRecords(DbContext *h, const char *exportName, const Table &table, Forms form,
                      const Record *record, std::initializer_list<Arg> keys) {
    assert(sizeof(Record) == table.recordSize());
    if (!record) return -1;
    return modifying(h, exportName, [&](DbConnection &c) {
        return c.run(Sql::update(table, form, record, keys));
    });
}

// The same for a form keyed by one text; a null or empty key names no row and is
// refused before anything is marked.
template <class Record>
int32_t updateByTextKey(DbContext *h, const char *exportName, const Table &table, Forms form,
                        const char *key, const Record *record) {
    if (!key || key[0] == '\0') return -1;
    return updateRecords(h, exportName, table, form, record, {key});
}

}  // namespace drelm
