// Remembering listings' counts and keeping them right across this connection's inserts.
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
    slot->table = &table;
    slot->count = counted;
    slot->lastUse = ++uses_;
}

void CountMemo::inserted(const Table &table, int64_t key, const DataState &before,
                         const DataState &after) {
    // Only an insert seen as the one change since `before`: no other connection's
    // commit, no other statement of this one, and no row changed but the new one (a
    // trigger that another program made on the file may change others).
    const bool alone = before.known && after.known && after.others == before.others &&
                       after.ownChanges == before.ownChanges + 1 &&
                       after.rowChanges - before.rowChanges == 1;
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

void CountMemo::clear() {
    for (Entry &entry : entries_) entry = Entry();
    uses_ = 0;
}

}  // namespace drelm
