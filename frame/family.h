// The standard operations of a table family, written once: add a record, select
// records in two calls or as a returned array, delete by filter, delete everything.
// A family describes itself in one Family value and its exports are one call each.
#pragma once

#include "frame/query.h"

namespace drelm {

struct Family {
    Table table;
    Filter select;  // the filter of both selections
    Filter remove;  // the filter of the delete
    EmptyFilter emptyDelete = EmptyFilter::DeletesAll;
    Order order = Order::Forward;  // how the copying call hands back the cached rows
};

template <class Record>
int32_t addRecord(DbContext *h, const Family &family, const Record *record) {
    if (!record) return -1;
    return modifying(h, [&](Connection &c) { return insertRecord(c, family.table, record); });
}

// Count-then-copy under the family's select filter; `switchOn` turns on its switched
// rules.
template <class Record>
int32_t selectCounted(DbContext *h, const Family &family, const Record *filter, int32_t count,
                      Record *array, bool switchOn = true) {
    if (!filter) return -1;
    return countThenCopy(
        h, family.table, count, array,
        [&](Connection &c) {
            return selectRecords(c, family.table, family.select, filter, switchOn);
        },
        family.order);
}

template <class Record>
int32_t selectReturned(DbContext *h, const Family &family, const Record *filter, int32_t *count,
                       Record **array, bool switchOn = true) {
    if (!filter) return -1;
    return returnArray(h, family.table, count, array, [&](Connection &c) {
        return selectRecords(c, family.table, family.select, filter, switchOn);
    });
}

template <class Record>
int32_t deleteFiltered(DbContext *h, const Family &family, const Record *filter) {
    if (!filter) return -1;
    return modifying(h, [&](Connection &c) {
        return deleteRecords(c, family.table, family.remove, filter, family.emptyDelete);
    });
}

// Every row goes, and only on a confirm other than 0.
inline int32_t deleteAll(DbContext *h, const Family &family, int32_t confirm) {
    if (confirm == 0) return -1;
    return modifying(h, [&](Connection &c) { return c.run(Sql::deleteFrom(family.table)); });
}

// Sets columns from the record on the rows whose text key column equals `key`; a null
// or empty key names no row and is refused before anything is marked.
template <class Record>
int32_t updateByTextKey(DbContext *h, const Family &family, Span<Column> set, const char *column,
                        const char *key, const Record *record) {
    if (!record || !key || key[0] == '\0') return -1;
    return modifying(h, [&](Connection &c) {
        return c.run(Sql::update(family.table, set, record).where(column, Op::Eq, key));
    });
}

}  // namespace drelm
