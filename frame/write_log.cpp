// Keeping the writes of the open transaction until it commits.
#include "frame/write_log.h"

#include <cstring>
#include <new>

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
    const std::string &text = sql.str();
    const size_t packed = packedSize(sql);
    const size_t footprint = text.size() + packed + sizeof(Entry);
    if (size() >= kMaxWrites || used_ + footprint > kMaxBytes) return false;
    const size_t bytesBefore = bytes_.size();
    try {
        Entry entry{bytesBefore,  bytesBefore,  text.size(),       0, sql.valueCount(),
                    sql.isOnce(), sql.newRow(), sql.rowKeyParam(), 0, false};
        // A stream of writes of one kind shares its text.
        const Entry *last = empty() ? nullptr : &writes_.back();
        const bool shared =
            last && last->textLength == text.size() &&
            std::memcmp(bytes_.data() + last->textOffset, text.data(), text.size()) == 0;
        if (shared) entry.textOffset = last->textOffset;
        entry.valuesOffset = bytesBefore + (shared ? 0 : text.size());
        bytes_.resize(entry.valuesOffset + packed);
        char *at = bytes_.data() + bytesBefore;
        if (!shared) {
            std::memcpy(at, text.data(), text.size());
            at += text.size();
        }
        for (size_t i = 0; i < sql.valueCount(); ++i) {
            const Value &v = sql.value(i);
            *at++ = static_cast<char>(v.type);
            switch (v.type) {
                case Value::Null:
                    break;
                case Value::Integer:
                    std::memcpy(at, &v.integer, kWord);
                    at += kWord;
                    break;
                case Value::Real:
                    std::memcpy(at, &v.real, kWord);
                    at += kWord;
                    break;
                case Value::Text: {
                    const uint64_t length = v.length;
                    std::memcpy(at, &length, kWord);
                    at += kWord;
                    if (v.length) std::memcpy(at, v.text, v.length);
                    at += v.length;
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
    if (bytes_.capacity() > kKeptBytes) std::vector<char>().swap(bytes_);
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
    Entry &head = writes_[first_];
    // The oldest waiting write may share its text with the dropped one before it: that
    // text moves to the front, the waiting writes' own bytes right behind it.
    const size_t sharedText = head.textOffset;
    const size_t kept = sharedText < head.bytesStart ? head.textLength : 0;
    const size_t from = head.bytesStart;
    const size_t shift = from - kept;
    char *bytes = bytes_.data();
    if (kept) std::memmove(bytes, bytes + sharedText, kept);
    std::memmove(bytes + kept, bytes + from, bytes_.size() - from);
    bytes_.resize(bytes_.size() - shift);
    writes_.erase(writes_.begin(), writes_.begin() + static_cast<std::ptrdiff_t>(first_));
    first_ = 0;
    for (Entry &e : writes_) {
        e.textOffset = kept && e.textOffset == sharedText ? 0 : e.textOffset - shift;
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
                 e.passedOver};
}

std::string WriteLog::tableOf(const char *text, size_t length) {
    // The statements that write name their table right after their head words.
    static const char *const kHeads[] = {"INSERT INTO ", "UPDATE ", "DELETE FROM "};
    for (const char *head : kHeads) {
        const size_t n = std::strlen(head);
        if (length < n || std::memcmp(text, head, n) != 0) continue;
        size_t end = n;
        if (end < length && text[end] == '"') {
            // A quoted identifier ends at a quote that is not doubled.
            for (++end; end < length; ++end) {
                if (text[end] != '"') continue;
                if (end + 1 < length && text[end + 1] == '"')
                    ++end;
                else
                    break;
            }
            if (end < length) ++end;
        } else {
            while (end < length && text[end] != '(' && text[end] != ' ') ++end;
        }
        return std::string(text + n, end - n);
    }
    return std::string();
}

void WriteLog::moveKey(size_t index, const std::string &table, int64_t from, int64_t to) noexcept {
    for (size_t i = index + 1; i < size(); ++i) {
        Entry &e = entry(i);
        const bool inserts = e.newRow != Sql::NewRow::None && !e.passedOver && e.key == from;
        if (!inserts && (e.rowKeyParam < 0 || static_cast<size_t>(e.rowKeyParam) >= e.valueCount))
            continue;
        if (tableOf(bytes_.data() + e.textOffset, e.textLength) != table) continue;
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

int64_t WriteLog::largestKey(const std::string &table) const {
    int64_t largest = 0;
    for (size_t i = 0; i < size(); ++i) {
        const Entry &e = entry(i);
        if (e.newRow == Sql::NewRow::None || e.passedOver || e.key <= largest) continue;
        if (tableOf(bytes_.data() + e.textOffset, e.textLength) == table) largest = e.key;
    }
    return largest;
}

}  // namespace drelm
