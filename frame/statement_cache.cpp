// Keeping prepared statements: lookup by shape and by text, and eviction of the one
// used least recently.
#include "frame/statement_cache.h"

#include <iterator>
#include <new>

namespace drelm {

sqlite3_stmt *StatementCache::get(sqlite3 *db, const std::string &text, const Shape *shape) {
    if (shape) {
        auto found = shapes_.find(*shape);
        if (found != shapes_.end()) {
            found->second->lastUse = ++uses_;
            return found->second->statement;
        }
    }
    Entry *entry = nullptr;
    auto found = statements_.find(text);
    if (found != statements_.end()) {
        entry = &found->second;
        entry->lastUse = ++uses_;
    } else {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v3(db, text.c_str(), static_cast<int>(text.size()) + 1,
                               SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return nullptr;
        }
        if (!statement) return nullptr;  // only white space or a comment
        try {
            if (statements_.size() >= kCapacity) evictOne();
            entry = &statements_.emplace(text, Entry{statement, ++uses_}).first->second;
        } catch (const std::bad_alloc &) {
            sqlite3_finalize(statement);
            return nullptr;
        }
    }
    if (shape) {
        try {
            // Shapes of one text are few; the bound only guards against a family
            // whose statements give one text many shapes.
            if (shapes_.size() >= 2 * kCapacity) shapes_.clear();
            shapes_.emplace(*shape, entry);
        } catch (const std::bad_alloc &) {
            // Found by its text next time.
        }
    }
    return entry->statement;
}

void StatementCache::evictOne() {
    auto oldest = statements_.end();
    for (auto it = statements_.begin(); it != statements_.end(); ++it) {
        // A statement that is running belongs to a caller up the stack.
        if (sqlite3_stmt_busy(it->second.statement)) continue;
        if (oldest == statements_.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    if (oldest == statements_.end()) return;
    for (auto it = shapes_.begin(); it != shapes_.end();)
        it = it->second == &oldest->second ? shapes_.erase(it) : std::next(it);
    sqlite3_finalize(oldest->second.statement);
    statements_.erase(oldest);
}

void StatementCache::clear() {
    shapes_.clear();
    for (auto &entry : statements_) sqlite3_finalize(entry.second.statement);
    statements_.clear();
}

}  // namespace drelm
