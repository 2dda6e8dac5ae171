// Remembering listings' counts and keeping them right across this connection's inserts,
// and the adjustments of keyed updates and deletes.
#include "frame/counts.h"

#include <new>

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
    for (size_t i = 0; i < kCounts; ++i)
        if (entries_[i].table == &table && entries_[i].count.state == state) slots[n++] = i;
    return n;
}

void CountMemo::adjust(size_t slot, int64_t delta, const DataState &after) {
    Count &count = entries_[slot].count;
    count.rows += delta;
    count.state = after;
}

void CountMemo::clear() {
    for (Entry &entry : entries_) entry = Entry();
    uses_ = 0;
}

}  // namespace drelm
