// Keeping the writes of the open transaction until it commits.
#include "frame/write_log.h"

#include <cstring>
#include <new>
#include <string>

namespace drelm {

namespace {

// Past this, a log that has been emptied gives its memory back. A stream of writes
// fills about as much in every commit interval, so the usual amount is kept rather
// than given back and faulted in again in every transaction.
constexpr size_t kKeptBytes = 4u << 20;
constexpr size_t kKeptEntries = 16384;

// A packed value: its type in one byte, then an integer or a real in eight bytes, or
// a text's length in eight bytes and its bytes; a NULL is the type alone.
constexpr size_t kWord = 8;

}  // namespace

size_t WriteLog::packedSize(const Sql &sql) {
    size_t bytes = 0;
    for (size_t i = 0; i < sql.valueCount(); ++i) {
        const Value &v = sql.value(i);
        bytes += 1 + (v.type == Value::Null ? 0 : kWord) + (v.type == Value::Text ? v.length : 0);
    }
    return bytes;
}

bool WriteLog::record(const Sql &sql) noexcept {
    const std::string &text = sql.replayText();
    const std::string *derived = sql.fixedReplayText();
    const size_t packed = packedSize(sql);
    // A stream of writes of one kind shares its text and its table's name. A text
    // derived from a table's description is that table's, and is known by where it is.
    const Entry *last = empty() ? nullptr : &writes_.back();
    const bool sameDerived = last && derived && last->derived == derived;
    const bool shared = sameDerived || (last && last->textLength == text.size() &&
                                        std::memcmp(bytes_.data() + last->textOffset, text.data(),
                                                    text.size()) == 0);
    const char *table = sql.tableName();
    const size_t tableLength = sameDerived ? last->tableLength : std::strlen(table);
    const bool sameTable =
        sameDerived || (last && last->tableLength == tableLength &&
                        std::memcmp(bytes_.data() + last->tableOffset, table, tableLength) == 0);
    const size_t footprint = text.size() + tableLength + packed + sizeof(Entry);
    if (size() >= kMaxWrites || used_ + footprint > kMaxBytes) return false;
    const size_t bytesBefore = bytes_.size();
    try {
        Entry entry{bytesBefore,
                    bytesBefore,
                    text.size(),
                    0,
                    sql.valueCount(),
                    bytesBefore,
                    tableLength,
                    sql.isOnce(),
                    sql.newRow(),
                    sql.rowKeyParam(),
                    sql.keySlot(),
                    0,
                    false,
                    derived};
        size_t at = bytesBefore;
        if (shared)
            entry.textOffset = last->textOffset;
        else
            at += text.size();
        if (sameTable)
            entry.tableOffset = last->tableOffset;
        else
            entry.tableOffset = at, at += tableLength;
        entry.valuesOffset = at;
        bytes_.resize(entry.valuesOffset + packed);
        if (!shared) std::memcpy(bytes_.data() + entry.textOffset, text.data(), text.size());
        if (!sameTable && tableLength)
            std::memcpy(bytes_.data() + entry.tableOffset, table, tableLength);
        char *out = bytes_.data() + entry.valuesOffset;
        for (size_t i = 0; i < sql.valueCount(); ++i) {
            const Value &v = sql.value(i);
            *out++ = static_cast<char>(v.type);
            switch (v.type) {
                case Value::Null:
                    break;
                case Value::Integer:
                    std::memcpy(out, &v.integer, kWord);
                    out += kWord;
                    break;
                case Value::Real:
                    std::memcpy(out, &v.real, kWord);
                    out += kWord;
                    break;
                case Value::Text: {
                    const uint64_t length = v.length;
                    std::memcpy(out, &length, kWord);
                    out += kWord;
                    if (v.length) std::memcpy(out, v.text, v.length);
                    out += v.length;
                    break;
                }
            }
        }
        writes_.push_back(entry);
        used_ += bytes_.size() - bytesBefore + sizeof(Entry);
        return true;
    } catch (const std::bad_alloc &) {
        bytes_.resize(bytesBefore);
        return false;
    }
}

void WriteLog::unpack(const Entry &entry, Value *values) const {
    const char *at = bytes_.data() + entry.valuesOffset;
    for (size_t i = 0; i < entry.valueCount; ++i) {
        Value &v = values[i];
        v = Value{};
        v.type = static_cast<Value::Type>(*at++);
        switch (v.type) {
            case Value::Null:
                break;
            case Value::Integer:
                std::memcpy(&v.integer, at, kWord);
                at += kWord;
                break;
            case Value::Real:
                std::memcpy(&v.real, at, kWord);
                at += kWord;
                break;
            case Value::Text: {
                uint64_t length;
                std::memcpy(&length, at, kWord);
                at += kWord;
                v.text = at;
                v.length = static_cast<size_t>(length);
                at += v.length;
                break;
            }
        }
    }
}

void WriteLog::dropLast() noexcept {
    if (empty()) return;
    const Entry &last = writes_.back();
    used_ -= bytes_.size() - last.bytesStart + sizeof(Entry);
    bytes_.resize(last.bytesStart);
    writes_.pop_back();
}

void WriteLog::clear() noexcept {
    if (bytes_.capacity() > kKeptBytes) decltype(bytes_)().swap(bytes_);
    if (writes_.capacity() > kKeptEntries) std::vector<Entry>().swap(writes_);
    bytes_.clear();
    writes_.clear();
    first_ = 0;
    used_ = 0;
}

void WriteLog::dropFirst(size_t count) noexcept {
    if (count >= size()) {
        clear();
        return;
    }
    // The bound forgets the dropped writes at once; their room is given back once they
    // are as many as the writes still waiting, so that a log drained in parts while new
    // writes come in stays within twice its bound.
    const size_t end = first_ + count;
    used_ -= writes_[end].bytesStart - writes_[first_].bytesStart + count * sizeof(Entry);
    first_ = end;
    if (first_ >= size()) compact();
}

void WriteLog::compact() noexcept {
    const Entry &head = writes_[first_];
    // The oldest waiting write may share its text, and its table's name, with dropped
    // writes before it: those move to the front, the waiting writes' own bytes right
    // behind them.
    const size_t from = head.bytesStart;
    const bool textBefore = head.textOffset < from;
    const bool tableBefore = head.tableOffset < from;
    const size_t oldText = head.textOffset, oldTable = head.tableOffset;
    const size_t textLength = textBefore ? head.textLength : 0;
    std::string front;
    try {
        if (textBefore) front.append(bytes_.data() + oldText, head.textLength);
        if (tableBefore) front.append(bytes_.data() + oldTable, head.tableLength);
    } catch (const std::bad_alloc &) {
        return;  // the room is given back at a later drop
    }
    const size_t kept = front.size();
    const size_t shift = from - kept;
    char *bytes = bytes_.data();
    std::memmove(bytes + kept, bytes + from, bytes_.size() - from);
    if (kept) std::memcpy(bytes, front.data(), kept);
    bytes_.resize(bytes_.size() - shift);
    writes_.erase(writes_.begin(), writes_.begin() + static_cast<std::ptrdiff_t>(first_));
    first_ = 0;
    for (Entry &e : writes_) {
        e.textOffset = textBefore && e.textOffset == oldText ? 0 : e.textOffset - shift;
        e.tableOffset =
            tableBefore && e.tableOffset == oldTable ? textLength : e.tableOffset - shift;
        e.bytesStart -= shift;
        e.valuesOffset -= shift;
    }
}

WriteLog::Write WriteLog::at(size_t index, std::vector<Value> &values) const {
    const Entry &e = entry(index);
    values.resize(e.valueCount);
    unpack(e, values.data());
    return Write{bytes_.data() + e.textOffset,
                 e.textLength,
                 e.once,
                 values.data(),
                 values.size(),
                 e.newRow,
                 e.key,
                 e.rowKeyParam,
                 e.keySlot,
                 e.passedOver,
                 bytes_.data() + e.tableOffset,
                 e.tableLength};
}

void WriteLog::moveKey(size_t index, int64_t from, int64_t to) noexcept {
    const Entry &moved = entry(index);
    for (size_t i = index + 1; i < size(); ++i) {
        Entry &e = entry(i);
        const bool inserts = e.newRow != Sql::NewRow::None && !e.passedOver && e.key == from;
        if (!inserts && (e.rowKeyParam < 0 || static_cast<size_t>(e.rowKeyParam) >= e.valueCount))
            continue;
        if (!sameTable(e, moved)) continue;
        // A later row given the same key (the moved one deleted meanwhile): from here on
        // the key names that row.
        if (inserts) return;
        // Walk the packed values to the one naming the row.
        char *at = bytes_.data() + e.valuesOffset;
        for (int v = 0; v < e.rowKeyParam; ++v) {
            const auto type = static_cast<Value::Type>(*at++);
            if (type == Value::Null) continue;
            if (type == Value::Text) {
                uint64_t length;
                std::memcpy(&length, at, kWord);
                at += length;
            }
            at += kWord;
        }
        if (static_cast<Value::Type>(*at) != Value::Integer) continue;
        int64_t key;
        std::memcpy(&key, at + 1, kWord);
        if (key == from) std::memcpy(at + 1, &to, kWord);
    }
}

int64_t WriteLog::largestKey(size_t index) const {
    const Entry &of = entry(index);
    int64_t largest = 0;
    for (size_t i = 0; i < size(); ++i) {
        const Entry &e = entry(i);
        if (e.newRow == Sql::NewRow::None || e.passedOver || e.key <= largest) continue;
        if (sameTable(e, of)) largest = e.key;
    }
    return largest;
}

}  // namespace drelm
