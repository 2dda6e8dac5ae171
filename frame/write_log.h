// The writes of the open transaction, kept until it commits. SQLite rolls a whole
// transaction back when its commit (or a write inside it) fails with a full disk, an
// I/O error or no memory; every write in it had already been reported done to its
// caller. The log keeps each such write's statement text and a copy of its bound
// values, so that the connection can apply them again, in order, in a new transaction
// and commit them once the fault clears.
//
// Everything lives in one byte buffer and an index array that keep their memory from
// one transaction to the next: each write's values are packed into the buffer (a type
// byte, then the number or the text's length and bytes), and a run of writes with the
// same statement text stores the text once. The log is bounded: once the writes still
// waiting fill it, it accepts nothing more, and the writes that would need it are
// refused.
//
// A write that inserted one row keeps the row key it got, so that it is applied again
// with that key, bound in the value its statement keeps for it (Sql::newRowKey); the
// log can also move a row to another key and make the later writes of the same table
// that name the row by its key follow it. Each entry keeps the table its statement is
// on as the statement named it (Sql::tableName): nothing is read back out of a text.
// Writes leave the log from the front as the transactions holding them commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DrelmSQLite.h"
#include "frame/sql.h"
#include "frame/unfilled.h"

namespace drelm {

class WriteLog {
  public:
    // At most this many writes, or this many bytes of texts and values, wait for a
    // commit.
    static constexpr size_t kMaxWrites = DRELM_SQLITE_REPLAY_WRITES;
    static constexpr size_t kMaxBytes = DRELM_SQLITE_REPLAY_BYTES;

    // One write as it is applied again: its text and its values, which point into the
    // log and stay valid until the log changes.
    struct Write {
        const char *text;
        size_t textLength;
        bool once;  // prepared for this use only, not kept
        const Value *values;
        size_t valueCount;
        Sql::NewRow newRow;  // whether it inserted one row, and who chose its key
        int64_t key;         // that row's key; 0 while it is not known
        int rowKeyParam;     // the value naming rows by their key, or -1
        int keySlot;         // the value bound to a chosen key (NULL the first time), or -1
        bool passedOver;     // a replay found it no longer applies: it is not run again
        const char *table;   // the table it is on, as its text names it
        size_t tableLength;
    };

    bool empty() const { return size() == 0; }
    size_t size() const { return writes_.size() - first_; }
    // Copies a write about to be applied; false (nothing kept) when it would overflow
    // or memory runs out, and the write must then not be applied.
    bool record(const Sql &sql) noexcept;
    // Forgets the last write recorded (it was not applied after all).
    void dropLast() noexcept;
    // Forgets every write (after a commit), keeping the memory unless it has grown large.
    void clear() noexcept;
    // Forgets the first `count` writes (committed in a part of their own).
    void dropFirst(size_t count) noexcept;

    // The write at `index` (from 0, the oldest), its values unpacked into `values`.
    Write at(size_t index, std::vector<Value> &values) const;
    // The key the last write's row got.
    void setLastKey(int64_t key) noexcept { setKey(size() - 1, key); }
    void setKey(size_t index, int64_t key) noexcept { entry(index).key = key; }
    // Marks a write that no longer applies (its table dropped, its explicit key taken by
    // another connection): later replays pass it over, and it wrote no row.
    void passOver(size_t index) noexcept { entry(index).passedOver = true; }
    // The writes after `index` on the same table as it that name rows by the key
    // `from` name them by `to` instead, up to a write that inserts another row with the
    // key `from`.
    void moveKey(size_t index, int64_t from, int64_t to) noexcept;
    // The largest row key that a write on the table of the write at `index` inserted or
    // will insert; 0 if none.
    int64_t largestKey(size_t index) const;

    // Calls `apply(const Write &)` for each write in order; stops at the first call that
    // returns false and returns false then.
    template <class Apply>
    bool forEach(Apply &&apply) {
        std::vector<Value> values;
        for (size_t i = 0; i < size(); ++i)
            if (!apply(at(i, values))) return false;
        return true;
    }

  private:
    struct Entry {
        size_t bytesStart;  // bytes_ held this much before the entry was added
        size_t textOffset;
        size_t textLength;
        size_t valuesOffset;  // the packed values
        size_t valueCount;
        size_t tableOffset;  // the table's name as the statement gives it
        size_t tableLength;
        bool once;
        Sql::NewRow newRow;
        int rowKeyParam;
        int keySlot;
        int64_t key;
        bool passedOver;
        const std::string *derived;  // the described table's text it has, or null
    };
    Entry &entry(size_t index) { return writes_[first_ + index]; }
    bool sameTable(const Entry &a, const Entry &b) const {
        return a.tableLength == b.tableLength &&
               std::memcmp(bytes_.data() + a.tableOffset, bytes_.data() + b.tableOffset,
                           a.tableLength) == 0;
    }
    const Entry &entry(size_t index) const { return writes_[first_ + index]; }
    // Bytes the packed values of a statement take.
    static size_t packedSize(const Sql &sql);
    void unpack(const Entry &entry, Value *values) const;
    // Gives back the room of the dropped writes in front of the waiting ones.
    void compact() noexcept;

    std::vector<char, Unfilled<char>> bytes_;  // statement texts and packed values
    std::vector<Entry> writes_;                // from first_ on; the ones before it have committed
    size_t first_ = 0;
    size_t used_ = 0;  // what the bound counts: bytes_ and the entries
};

}  // namespace drelm
