// The conventions every table operation shares: the count-then-copy selection, the
// returned array, copying cached rows into records, and the generic statements built
// from a table's description (insert a record, select or delete under a filter).
#pragma once

#include <climits>
#include <cstdlib>
#include <cstring>

#include "frame/context.h"
#include "frame/sql.h"

namespace drelm {

// What a delete does when its filter sets no field.
enum class EmptyFilter { DeletesAll, DeletesNothing };

enum class Order { Forward, Reverse };  // Reverse: the last cached row into record 0

// Zero-fills `count` records, then copies cached rows into them (row 1 into record 0,
// or the last row into record 0 in reverse order) as far as both go.
void copyRows(const Connection &connection, const Table &table, void *records, int32_t count,
              Order order = Order::Forward);
// Copies one cached row into one record, column by column as the table describes.
void copyRow(const Connection &connection, const Table &table, int row, void *record);
// Stores column 0 of cached rows as integers: entry i from row i+1, as far as both go.
void copyKeys(const Connection &connection, int32_t *keys, int32_t count);

int32_t insertRecord(Connection &connection, const Table &table, const void *record);
// Runs SELECT * under the filter and gives the number of rows cached.
int32_t selectRecords(Connection &connection, const Table &table, const Filter &rules,
                      const void *filter, bool switchOn = true);
int32_t deleteRecords(Connection &connection, const Table &table, const Filter &rules,
                      const void *filter, EmptyFilter empty);

// Runs a query and gives the number of rows it cached.
inline int32_t queryRows(Connection &connection, const Sql &sql) {
    int rc = connection.query(sql);
    return rc < 0 ? -1 : connection.rows();
}

// A selection in two calls. The counting call (no array, count 0) runs `query`, which
// caches the rows and gives their number; the copying call (an array and a count above
// 0) runs nothing and copies the cached rows with `copy`; any other combination does
// nothing and gives 0.
template <class Query, class Copy>
int32_t countThenCopy(DbContext *context, int32_t count, void *array, Query &&query, Copy &&copy) {
    return withConnection(context, [&](Connection &connection) -> int32_t {
        if (!array && count == 0) return query(connection);
        if (array && count > 0) copy(connection, array, count);
        return 0;
    });
}

// The usual count-then-copy of whole records.
template <class Query>
int32_t countThenCopy(DbContext *context, const Table &table, int32_t count, void *array,
                      Query &&query, Order order = Order::Forward) {
    return countThenCopy(context, count, array, query,
                         [&](Connection &connection, void *records, int32_t n) {
                             copyRows(connection, table, records, n, order);
                         });
}

// A selection in one call: runs `query`, and when it cached rows, allocates a zeroed
// array of at most `limit` records, copies the rows into it and stores it with its
// length. Without rows the count is 0 and the array pointer is left as it was.
template <class Record, class Query>
int32_t returnArray(DbContext *context, const Table &table, int32_t *count, Record **array,
                    Query &&query, int32_t limit = INT32_MAX) {
    if (!context || !count || !array) return -1;
    return withConnection(context, [&](Connection &connection) -> int32_t {
        int32_t rows = query(connection);
        if (rows <= 0) {
            *count = 0;
            return rows < 0 ? -1 : 0;
        }
        if (rows > limit) rows = limit;
        void *records = std::calloc(static_cast<size_t>(rows), table.recordSize);
        if (!records) {
            *count = 0;
            return -1;
        }
        for (int32_t i = 0; i < rows; ++i)
            copyRow(connection, table, i + 1, static_cast<char *>(records) + i * table.recordSize);
        *array = static_cast<Record *>(records);
        *count = rows;
        return 0;
    });
}

}  // namespace drelm
