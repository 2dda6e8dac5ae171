// Remembering listings' counts and keeping them right across this connection's inserts,
// and the adjustments of keyed updates and deletes; counting a listing with them.
#include "frame/counts.h"

#include <algorithm>
#include <new>

#include "frame/connection.h"

namespace drelm {

bool CountMemo::find(const Sql &count, Count &found) {
    if (!identify(count, scratch_)) return false;
    for (Entry &entry : entries_) {
        if (!entry.table || entry.identity != scratch_) continue;
        found = entry.count;
        entry.lastUse = ++uses_;
        return true;
    }
    return false;
}

void CountMemo::remember(const Sql &count, const Table &table, const Count &counted) {
    if (!identify(count, scratch_)) return;
    try {
        if (entries_.empty()) entries_.resize(kCounts);
    } catch (const std::bad_alloc &) {
        return;  // not remembered: counted again next time
    }
    Entry *slot = &entries_[0];
    for (Entry &entry : entries_) {
        if (entry.table && entry.identity == scratch_) {
            slot = &entry;
            break;
        }
        if (entry.lastUse < slot->lastUse) slot = &entry;
    }
    try {
        slot->identity = scratch_;
    } catch (const std::bad_alloc &) {
        slot->table = nullptr;
        return;
    }
    // The statement is kept for the writes that adjust the count; the records its
    // texts came from are the caller's, gone once the call returns.
    slot->statement = count;
    if (!slot->statement.ownTexts(slot->texts)) {
        slot->table = nullptr;
        return;
    }
    slot->table = &table;
    slot->count = counted;
    slot->lastUse = ++uses_;
}

void CountMemo::inserted(const Table &table, int64_t key, const DataState &before,
                         const DataState &after) {
    // Only an insert seen as the one change since `before`: no other connection's
    // commit, no other statement of this one, and no row changed but the new one (a
    // trigger that another program made on the file may change others).
    const bool alone = oneOwnChange(before, after, 1);
    for (Entry &entry : entries_) {
        if (!entry.table || entry.count.state != before) continue;
        if (!alone || (entry.table == &table && key <= entry.count.upTo)) {
            entry.table = nullptr;  // a row among those counted: count again
            continue;
        }
        if (entry.table == &table && key > entry.count.newest) entry.count.newest = key;
        entry.count.state = after;
    }
}

size_t CountMemo::remembered(const Table &table, const DataState &state, size_t *slots) const {
    size_t n = 0;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].table == &table && entries_[i].count.state == state) slots[n++] = i;
    return n;
}

void CountMemo::adjust(size_t slot, int64_t delta, const DataState &after) {
    Count &count = entries_[slot].count;
    count.rows += delta;
    count.state = after;
}

void CountMemo::clear() {
    std::vector<Entry>().swap(entries_);
    uses_ = 0;
}

int64_t countOf(DbConnection &connection, const Sql &sql) {
    int64_t value = 0;
    const int rc = connection.eachRow(sql, [&](const StatementRow &row) {
        const Cell cell = row.cell(0);
        value = cell.type == Cell::Integer ? cell.integer : 0;
        return true;
    });
    return rc == 1 ? value : -1;
}

int64_t countRows(DbConnection &connection, const Table &table, const Sql &count,
                  DataState &state) {
    CountMemo &memo = connection.counts();
    CountMemo::Count known;
    if (memo.find(count, known) && known.state == connection.observe()) {
        // The rows above the key counted to are those this connection inserted since;
        // reading them also tells whether the file is still as it was.
        Sql above = count;
        above.whereId(Op::Gt, known.upTo);
        const int64_t added = countOf(connection, above);
        state = connection.observe();
        if (added >= 0 && state == known.state) {
            known.rows += added;
            known.upTo = known.newest = std::max(known.upTo, known.newest);
            memo.remember(count, table, known);
            return known.rows;
        }
    }
    const int64_t rows = countOf(connection, count);
    state = connection.observe();
    if (rows < 0) return -1;
    // The largest key, seen in the same state as the count, is where the rows that
    // this connection inserts next begin.
    const int64_t largest = countOf(connection, Sql::selectMaxId(table));
    if (largest >= 0 && connection.observe() == state)
        memo.remember(count, table, CountMemo::Count{rows, largest, largest, state});
    return rows;
}

int runKeepingCounts(DbConnection &connection, const Table &table, const Sql &write,
                     const Sql &named) {
    // Rows named beyond this many are not worth counting one by one.
    constexpr int kMostRows = 4;
    CountMemo &memo = connection.counts();
    const DataState before = connection.observe();
    size_t slots[CountMemo::kCounts];
    const size_t counts = memo.remembered(table, before, slots);
    if (counts == 0) return connection.run(write);
    int64_t keys[kMostRows];
    int found = 0;
    bool more = false;
    Sql select = named;
    select.limit(kMostRows + 1);
    const int read = connection.eachRow(select, [&](const StatementRow &row) {
        const Cell key = row.cell(0);
        if (found == kMostRows || key.type != Cell::Integer) {
            more = true;
            return false;
        }
        keys[found++] = key.integer;
        return true;
    });
    if (read != 1) more = true;
    // The rows of each count among those named: rows above the key counted to are
    // counted by the range read of countRows, not here.
    int64_t delta[CountMemo::kCounts] = {};
    auto countNamed = [&](int64_t sign) {
        for (size_t i = 0; i < counts; ++i)
            for (int k = 0; k < found; ++k) {
                if (keys[k] > memo.countedUpTo(slots[i])) continue;
                Sql one = memo.statement(slots[i]);
                one.whereId(Op::Eq, keys[k]);
                const int64_t rows = countOf(connection, one);
                if (rows < 0) return false;
                delta[i] += sign * rows;
            }
        return true;
    };
    const bool tracked = !more && countNamed(-1) && connection.observe() == before;
    const int rc = connection.run(write);
    if (rc != 0 || !tracked) return rc;
    const DataState after = connection.observe();
    // The write changed no row but those it named, and nothing else changed the file.
    if (!CountMemo::oneOwnChange(before, after, found)) return rc;
    if (!countNamed(1) || connection.observe() != after) return rc;
    for (size_t i = 0; i < counts; ++i) memo.adjust(slots[i], delta[i], after);
    return rc;
}

}  // namespace drelm
