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

// Copies the cells of one row, read by `cellAt(column)`, into one record, column by
// column as the table describes.
template <class CellAt>
void copyFields(const Table &table, void *record, CellAt &&cellAt) {
    // Result column k holds the k-th row that selects read, as the select text lists
    // them (Table::selectText).
    int column = 0;
    for (const FieldBinding &field : table.columns())
        if (field.read()) copyCell(field, record, cellAt(column++));
}

// The records of a returned array, filled as the rows come: zeroed records in one
// block from malloc, grown by doubling (a large block grows by remapping its pages,
// not by copying), cut to size at the end.
class RecordArray {
  public:
    RecordArray(size_t recordSize, int32_t limit) : size_(recordSize), limit_(limit) {}
    RecordArray(const RecordArray &) = delete;
    RecordArray &operator=(const RecordArray &) = delete;
    ~RecordArray() { std::free(records_); }
    // A zeroed record at the end; null when memory runs out.
    void *add();
    bool full() const { return count_ >= limit_; }
    int32_t count() const { return count_; }
    // Hands the block over, cut to its records; null when there are none.
    void *release();
    // Forgets the records, keeping the block for new ones.
    void clear() { count_ = 0; }
    // Puts the records in the opposite order.
    void reverse();

  private:
    size_t size_;
    int32_t limit_;
    void *records_ = nullptr;
    int32_t count_ = 0, capacity_ = 0;
};

// Copies the rows of `sql`, as they come, into `records`. With `bounds`, the statement
// also selects the row key after the record's columns (Sql::selectWithId), and the
// first and last row's keys go into it. 1 when every row was taken, 0 when the query
// was refused, -1 when memory for the records ran out or the connection is closed.
int readRecords(DbConnection &connection, const Table &table, const Sql &sql, RecordArray &records,
                PageMemo::Bounds *bounds = nullptr);
// The rows that `count` (a Sql::count of `table` with its conditions) counts, and in
// `state` the file's state they were counted in; -1 when they cannot be counted. A count
// this connection took before is kept right across its own inserts (frame/counts.h).
int64_t countRows(DbConnection &connection, const Table &table, const Sql &count, DataState &state);
// Runs `write`, a write of `table` that changes only the rows that `named` (a
// Sql::selectIds with the write's conditions) selects, keeping the counts this
// connection remembers for the table right: when the write names a few rows, each is
// counted under every remembered count's conditions before and after the write, and
// the counts move by the difference. A write that names more rows, or changes rows it
// did not name (a trigger of another program's), leaves the counts to be taken again.
// The write's result.
int runKeepingCounts(DbConnection &connection, const Table &table, const Sql &write,
                     const Sql &named);
// The same, building `named()` only when the connection remembers a count of the table.
template <class Named>
int runNamed(DbConnection &connection, const Table &table, const Sql &write, Named &&named) {
    if (!connection.counts().holds(table)) return connection.run(write);
    return runKeepingCounts(connection, table, write, named());
}
// Page `number` (from 1) of `rows` rows of `listing`, a Sql::selectWithId with the
// conditions of `count` (a Sql::count) and id<>0, in row-key order; as readRecords.
// The rows are OFFSET's; a page that follows one this connection read while the file
// stayed the same is found from the row key where that one ended (frame/paging.h), and
// a page in the second half of the listing is read from its end, the listing's count
// telling how far from the end it starts.
int readPage(DbConnection &connection, const Table &table, const Sql &listing, const Sql &count,
             int64_t number, int64_t rows, RecordArray &records);

// The end of a returned-array selection: the array and its length go to the caller
// when there are rows; the count is 0 otherwise. Out of memory (-1), both stay as they
// were.
template <class Record>
int32_t handOver(RecordArray &records, int rc, int32_t *count, Record **array) {
    if (rc < 0) return -1;
    *count = 0;
    if (rc == 0 || records.count() == 0) return 0;
    *count = records.count();
    *array = static_cast<Record *>(records.release());
    return 0;
}

// A selection in one call: runs the statement that `statement()` builds and copies its
// rows, as they come, into an array of at most `limit` records, which it stores with
// its length. Nothing is cached: the handle's cached rows are left empty. Without rows
// (or when the query is refused) the count is 0 and the array
// pointer is left as it was; -1 when memory for the records ran out.
template <class Record, class Statement>
int32_t returnArray(DbContext *context, const char *exportName, const Table &table, int32_t *count,
                    Record **array, Statement &&statement, int32_t limit = INT32_MAX) {
    assert(sizeof(Record) == table.recordSize());
    if (!context || !count || !array) return -1;
    return withConnection(context, exportName, [&](DbConnection &connection) -> int32_t {
        RecordArray records(table.recordSize(), limit);
        return handOver(records, readRecords(connection, table, statement(), records), count,
                        array);
    });
}

// A page as a returned array: page `number` of `rows` rows of the rows under the
// conditions that `conditions(Sql &)` adds, row key 0 left out (see readPage), with the
// results of returnArray.
template <class Record, class Conditions>
int32_t returnPage(DbContext *context, const char *exportName, const Table &table, int32_t *count,
                   Record **array, int64_t number, int64_t rows, Conditions &&conditions) {
    assert(sizeof(Record) == table.recordSize());
    if (!context || !count || !array) return -1;
    return withConnection(context, exportName, [&](DbConnection &connection) -> int32_t {
        Sql listing = Sql::selectWithId(table);
        conditions(listing);
        listing.whereId(Op::Ne, 0);
        Sql counted = Sql::count(table);
        conditions(counted);
        RecordArray records(table.recordSize(), INT32_MAX);
        return handOver(records,
                        readPage(connection, table, listing, counted, number, rows, records), count,
                        array);
    });
}

template <class Record>
int32_t addRecord(DbContext *h, const char *exportName, const Table &table, const Record *record) {
    assert(sizeof(Record) == table.recordSize());
    if (!record) return -1;
    return modifying(h, exportName, [&](DbConnection &c) {
        const DataState before = c.dataState();
        const int rc = c.run(Sql::insert(table, record));
        // The counts this connection remembers take the new row in at their next use.
        if (rc == 0) c.counts().inserted(table, c.lastInsertKey(), before, c.dataState());
        return rc;
    });
}

// The rows of a table under its select filter, with its optional conditions or without,
// in row-key order. The order is asked for, not left to the plan: an index that another
// program made on the file could otherwise give the rows in its own order. The
// library's own indexes carry the row key after their column, so a walk by one of
// them sorts nothing.
inline Sql filteredListing(const Table &table, const void *filter,
                           Optional optional = Optional::Included) {
    return Sql::select(table).where(Filter::Select, filter, optional).orderById();
}

// Count-then-copy of the filtered listing.
template <class Record>
int32_t selectCounted(DbContext *h, const char *exportName, const Table &table,
                      const Record *filter, int32_t count, Record *array,
                      Optional optional = Optional::Included) {
    assert(sizeof(Record) == table.recordSize());
    if (!filter) return -1;
    return countThenCopy(h, exportName, table, count, array, [&](DbConnection &c) {
        return queryRows(c, filteredListing(table, filter, optional));
    });
}

// A returned array of the filtered listing.
template <class Record>
int32_t selectReturned(DbContext *h, const char *exportName, const Table &table,
                       const Record *filter, int32_t *count, Record **array,
                       Optional optional = Optional::Included) {
    if (!filter) return -1;
    return returnArray(h, exportName, table, count, array,
                       [&] { return filteredListing(table, filter, optional); });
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
        return runNamed(c, table, sql, [&] { return Sql::selectIds(table).where(which, filter); });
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
        return runNamed(c, table, Sql::update(table, form, record, keys),
                        [&] { return Sql::selectIds(table).whereKey(form, keys); });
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
