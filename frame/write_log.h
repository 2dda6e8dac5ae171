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
// same statement text stores the text once. The log is bounded: once full it accepts
// nothing more, and the writes that would need it are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DrelmSQLite.h"
#include "frame/sql.h"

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
    };

    bool empty() const { return writes_.empty(); }
    size_t size() const { return writes_.size(); }
    // Copies a write about to be applied; false (nothing kept) when it would overflow
    // or memory runs out, and the write must then not be applied.
    bool record(const Sql &sql) noexcept;
    // Forgets the last write recorded (it was not applied after all).
    void dropLast() noexcept;
    // Forgets every write (after a commit), keeping the memory unless it has grown large.
    void clear() noexcept;

    // Calls `apply(const Write &)` for each write in order; stops at the first call that
    // returns false and returns false then.
    template <class Apply>
    bool forEach(Apply &&apply) {
        std::vector<Value> values;
        for (const Entry &entry : writes_) {
            values.resize(entry.valueCount);
            unpack(entry, values.data());
            Write write{bytes_.data() + entry.textOffset, entry.textLength, entry.once,
                        values.data(), values.size()};
            if (!apply(write)) return false;
        }
        return true;
    }

  private:
    struct Entry {
        size_t bytesStart;  // bytes_ held this much before the entry was added
        size_t textOffset;
        size_t textLength;
        size_t valuesOffset;  // the packed values
        size_t valueCount;
        bool once;
    };
    // Bytes the packed values of a statement take.
    static size_t packedSize(const Sql &sql);
    void unpack(const Entry &entry, Value *values) const;

    std::vector<char> bytes_;  // statement texts and packed values
    std::vector<Entry> writes_;
    size_t used_ = 0;  // what the bound counts: bytes_ and the entries
};

}  // namespace drelm
