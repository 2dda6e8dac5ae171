// Keeping the writes of the open transaction until it commits.
#include "frame/write_log.h"

#include <cstring>
#include <new>

namespace drelm {

namespace {

// Past this, a log that has been emptied gives its memory back.
constexpr size_t kKeptBytes = 1u << 20;
constexpr size_t kKeptEntries = 16384;

}  // namespace

size_t WriteLog::footprint(const Sql &sql) {
    size_t bytes = sql.str().size() + sql.valueCount() * sizeof(Value) + sizeof(Entry);
    for (size_t i = 0; i < sql.valueCount(); ++i)
        if (sql.value(i).type == Value::Text) bytes += sql.value(i).length;
    return bytes;
}

bool WriteLog::wouldOverflow(const Sql &sql) const {
    size_t used = bytes_.size() + values_.size() * sizeof(Value) + writes_.size() * sizeof(Entry);
    return writes_.size() >= kMaxWrites || used + footprint(sql) > kMaxBytes;
}

bool WriteLog::record(const Sql &sql) noexcept {
    if (wouldOverflow(sql)) return false;
    const size_t bytesBefore = bytes_.size();
    const size_t valuesBefore = values_.size();
    const size_t count = sql.valueCount();
    try {
        const std::string &text = sql.str();
        Entry entry{bytesBefore, bytesBefore, text.size(), valuesBefore, count, sql.isOnce()};
        // A stream of writes of one kind shares its text.
        const Entry *last = writes_.empty() ? nullptr : &writes_.back();
        if (last && last->textLength == text.size() &&
            std::memcmp(bytes_.data() + last->textOffset, text.data(), text.size()) == 0)
            entry.textOffset = last->textOffset;
        else
            bytes_.insert(bytes_.end(), text.begin(), text.end());
        if (count > 0) {
            const Value *first = &sql.value(0);
            values_.insert(values_.end(), first, first + count);
            for (size_t i = valuesBefore; i < values_.size(); ++i) {
                Value &copy = values_[i];
                if (copy.type != Value::Text) continue;
                copy.integer = static_cast<int64_t>(bytes_.size());
                bytes_.insert(bytes_.end(), copy.text, copy.text + copy.length);
                copy.text = nullptr;
            }
        }
        writes_.push_back(entry);
        return true;
    } catch (const std::bad_alloc &) {
        bytes_.resize(bytesBefore);
        values_.resize(valuesBefore);
        return false;
    }
}

void WriteLog::dropLast() noexcept {
    if (writes_.empty()) return;
    const Entry &last = writes_.back();
    bytes_.resize(last.bytesStart);
    values_.resize(last.firstValue);
    writes_.pop_back();
}

void WriteLog::clear() noexcept {
    if (bytes_.capacity() > kKeptBytes) std::vector<char>().swap(bytes_);
    if (writes_.capacity() > kKeptEntries) {
        std::vector<Entry>().swap(writes_);
        std::vector<Value>().swap(values_);
    }
    bytes_.clear();
    values_.clear();
    writes_.clear();
}

}  // namespace drelm
