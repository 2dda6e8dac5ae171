// Counting a listing without walking it again. A list view counts the rows of its
// listing at every refresh; the count of a large listing walks half a table. A handle
// remembers the counts of its few latest listings, each with the largest row key the
// table had when it was taken, and while no other connection has committed and this
// connection's only writes since were inserts, the count is the remembered one plus
// the rows of the listing above that key: a short range read. An update or delete of a
// few rows named by their key keeps the counts too: the rows it names are counted
// under each listing's conditions before and after it (see runKeepingCounts in
// frame/engine.h). Any other write, a rollback or another connection's commit makes
// the count be taken again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/paging.h"
#include "frame/sql.h"

namespace drelm {

class DbConnection;
class Table;

// The integer in column 0 of the one row `sql` gives (a NULL as 0); -1 when the query
// was refused.
int64_t countOf(DbConnection &connection, const Sql &sql);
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

class CountMemo {
  public:
    static constexpr size_t kCounts = 4;

    // What is remembered of one count: the rows of the listing whose key is at most
    // `upTo`, when the file was as `state`; rows inserted since by this connection have
    // keys up to `newest`.
    struct Count {
        int64_t rows = 0;
        int64_t upTo = 0;
        int64_t newest = 0;
        DataState state;
    };

    // The remembered count of `count` (a count statement with its conditions); false
    // when none is.
    bool find(const Sql &count, Count &found);
    // Remembers the count of `count` on `table`.
    void remember(const Sql &count, const Table &table, const Count &counted);
    // This connection inserted the row `key` into `table`, which took the file from
    // `before` to `after`: the counts that were right at `before` stay right, with the
    // new row left to the range read, when that insert was the only change and
    // changed no other row.
    void inserted(const Table &table, int64_t key, const DataState &before, const DataState &after);

    // Whether any count is remembered at all.
    bool empty() const {
        for (const Entry &entry : entries_)
            if (entry.table) return false;
        return true;
    }
    // Whether a count of `table` is remembered at all.
    bool holds(const Table &table) const {
        for (const Entry &entry : entries_)
            if (entry.table == &table) return true;
        return false;
    }
    // The slots of the counts of `table` remembered when the file was as `state`, at
    // most kCounts of them; their number.
    size_t remembered(const Table &table, const DataState &state, size_t *slots) const;
    // The count statement of a slot, and the key it counted up to.
    const Sql &statement(size_t slot) const { return entries_[slot].statement; }
    int64_t countedUpTo(size_t slot) const { return entries_[slot].count.upTo; }
    // A write that took the file from the slot's state to `after` changed its rows by
    // `delta`.
    void adjust(size_t slot, int64_t delta, const DataState &after);
    void clear();

    // Whether `after` follows `before` by one statement of this connection that changed
    // `rows` rows, triggers included, and nothing else.
    static bool oneOwnChange(const DataState &before, const DataState &after, int64_t rows) {
        return before.known && after.known && after.others == before.others &&
               after.ownChanges == before.ownChanges + 1 &&
               after.rowChanges - before.rowChanges == rows;
    }

  private:
    struct Entry {
        std::string identity;  // the count statement's text and values
        Sql statement;         // the count statement itself, its texts in `texts`
        std::string texts;
        const Table *table = nullptr;
        Count count;
        uint64_t lastUse = 0;
    };

    // The kCounts entries, made when the first count is remembered: an entry holds a
    // statement with room for all its values, and a handle that never counts keeps
    // none.
    std::vector<Entry> entries_;
    uint64_t uses_ = 0;
    std::string scratch_;
};

}  // namespace drelm
