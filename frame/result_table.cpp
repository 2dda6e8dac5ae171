// The cached result's encoding: cells written into the buffer as rows come from a
// query, and read back row by row (the format is told in frame/result_table.h).
#include "frame/result_table.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

namespace drelm {

namespace {

// A result larger than this gives its memory back when the next query starts.
constexpr size_t kKeepBytes = size_t(4) << 20;

template <class Vector>
void release(Vector &buffer) {
    if (buffer.capacity() * sizeof(typename Vector::value_type) > kKeepBytes) Vector().swap(buffer);
    buffer.clear();
}

// A text cell's tag: kText, kShares when the text starts with bytes of the text above
// it, and its length (of what follows, the shared bytes left out) when that is below
// kLongText; kLongText says that the length follows.
constexpr unsigned kShares = 0x40, kLengthBits = 0x3f, kLongText = 0x3f;

// Shared bytes fewer than this are not worth their count.
constexpr size_t kLeastShared = 2;

// A text longer than this is kept whole with its NUL and read where it lies, so that
// neither the row below's sharing nor the reader's room holds a second copy of it.
constexpr size_t kInPlaceAbove = 4096;

// The fewest bytes that hold `value` in two's complement.
unsigned integerBytes(int64_t value) {
    unsigned bytes = 1;
    while (bytes < 8) {
        const int64_t limit = int64_t(1) << (8 * bytes - 1);
        if (value >= -limit && value < limit) break;
        ++bytes;
    }
    return bytes;
}

}  // namespace

void ResultTable::clear() {
    if (data_.size() > kKeepBytes) decltype(data_)().swap(data_);
    used_ = 0;
    release(marks_);
    for (std::vector<char> &texts : texts_) release(texts);
    rows_ = 0;
    columns_ = 0;
    column_ = 0;
    rowTextBytes_ = 0;
}

void ResultTable::start(int columns) {
    clear();
    const size_t count = static_cast<size_t>(columns);
    columns_ = columns;
    marks_.push_back(0);
    // The texts above keep their room from one query to the next, however many columns
    // the queries between had.
    if (above_.size() < count) above_.resize(count);
    aboveIsText_.assign(count, false);
    cells_.resize(count);
    for (std::vector<size_t> &at : textAt_) at.assign(count, 0);
}

void ResultTable::grow(size_t count) {
    if (count > SIZE_MAX / 2 - used_) throw std::bad_alloc();
    data_.resize(std::max({used_ + count, 2 * data_.size(), size_t(4096)}));
}

void ResultTable::putCount(size_t value) {
    // Seven bits a byte, least significant first; the top bit says that more follow.
    while (value >= 0x80) {
        put(static_cast<unsigned char>(value | 0x80));
        value >>= 7;
    }
    put(static_cast<unsigned char>(value));
}

size_t ResultTable::nextColumn() {
    assert(column_ < static_cast<size_t>(columns_) && "more cells than columns");
    if (column_ >= static_cast<size_t>(columns_)) throw std::bad_alloc();
    return column_++;
}

void ResultTable::addNull() {
    aboveIsText_[nextColumn()] = false;
    put(0);
}

void ResultTable::addInteger(int64_t value) {
    aboveIsText_[nextColumn()] = false;
    if (value >= 0 && value < int64_t(kSmallCount)) {
        put(static_cast<unsigned char>(kSmall + static_cast<unsigned>(value)));
        return;
    }
    const unsigned bytes = integerBytes(value);
    put(static_cast<unsigned char>(bytes));
    const uint64_t bits = static_cast<uint64_t>(value);
    for (unsigned i = 0; i < bytes; ++i) put(static_cast<unsigned char>(bits >> (8 * i)));
}

void ResultTable::addText(const char *text, size_t length) {
    if (!text) return addNull();
    const size_t column = nextColumn();
    if (length > kInPlaceAbove) {
        // Kept with its NUL, read where it lies; it lends nothing to the row below.
        put(static_cast<unsigned char>(kText | kLongText));
        putCount(length - kLongText);
        put(text, length);
        put(0);
        aboveIsText_[column] = false;
        return;
    }
    if (rows_ < kMarkEvery) {
        // Kept with its NUL and read where it lies, as the rows of a small result are.
        put(static_cast<unsigned char>(kText | std::min<size_t>(length, kLongText)));
        if (length >= kLongText) putCount(length - kLongText);
        put(text, length);
        put(0);
        return;
    }
    std::string &above = above_[column];
    size_t shared = 0;
    if (aboveIsText_[column]) {
        const size_t most = std::min(length, above.size());
        while (shared < most && above[shared] == text[shared]) ++shared;
        if (shared < kLeastShared) shared = 0;
    }
    const size_t rest = length - shared;
    unsigned tag = kText | static_cast<unsigned>(std::min<size_t>(rest, kLongText));
    if (shared) tag |= kShares;
    put(static_cast<unsigned char>(tag));
    if (rest >= kLongText) putCount(rest - kLongText);
    if (shared) putCount(shared);
    put(text + shared, rest);
    above.resize(shared);
    above.append(text + shared, rest);
    aboveIsText_[column] = true;
    rowTextBytes_ += length + 1;
}

void ResultTable::endRow() {
    assert(column_ == static_cast<size_t>(columns_) && "a row without all its cells");
    if (rows_ == INT_MAX) throw std::bad_alloc();
    // Room for the reader to decode this row's texts and the row above's.
    if (rowTextBytes_ > texts_[0].size())
        for (std::vector<char> &texts : texts_) texts.resize(rowTextBytes_);
    rowTextBytes_ = 0;
    ++rows_;
    column_ = 0;
    if (rows_ % kMarkEvery == 0) {
        // The next row shares nothing with this one, so that a reader can start there.
        marks_.push_back(used_);
        std::fill(aboveIsText_.begin(), aboveIsText_.end(), false);
    }
}

bool ResultTable::Reader::moveTo(int row) {
    if (row < 1 || row > table_.rows_) {
        row_ = 0;
        return false;
    }
    if (row == row_) return true;
    // Onwards from the current row when that is no further than from a mark.
    const int mark = (row - 1) / kMarkEvery;
    if (row_ == 0 || row < row_ || row - row_ > row - mark * kMarkEvery) {
        row_ = mark * kMarkEvery;
        at_ = table_.marks_[static_cast<size_t>(mark)];
    }
    while (row_ < row) decodeRow();
    return true;
}

void ResultTable::Reader::decodeRow() {
    const size_t columns = static_cast<size_t>(table_.columns_);
    const unsigned char *data = table_.data_.data();
    auto readCount = [&] {
        size_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const unsigned char byte = data[at_++];
            value |= static_cast<size_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return value;
        }
    };
    // The row above's texts stay where they are; this row's go into the other room.
    const int above = side_;
    side_ ^= 1;
    char *texts = table_.texts_[side_].data();
    const char *aboveTexts = table_.texts_[above].data();
    size_t used = 0;
    // The rows before the first mark keep their texts whole.
    const bool firstStretch = row_ < kMarkEvery;
    for (size_t c = 0; c < columns; ++c) {
        Cell cell;
        const unsigned tag = data[at_++];
        if (tag & kText) {
            size_t length = tag & kLengthBits;
            if (length == kLongText) length += readCount();
            cell.type = Cell::Text;
            if (firstStretch || length > kInPlaceAbove) {
                cell.text = reinterpret_cast<const char *>(data + at_);
                at_ += length + 1;
                table_.cells_[c] = cell;
                continue;
            }
            const size_t shared = tag & kShares ? readCount() : 0;
            char *text = texts + used;
            if (shared) std::memcpy(text, aboveTexts + table_.textAt_[above][c], shared);
            if (length) std::memcpy(text + shared, data + at_, length);
            text[shared + length] = '\0';
            at_ += length;
            table_.textAt_[side_][c] = used;
            used += shared + length + 1;
            cell.type = Cell::Text;
            cell.text = text;
        } else if (tag >= kSmall) {
            cell.type = Cell::Integer;
            cell.integer = static_cast<int64_t>(tag - kSmall);
        } else if (tag != 0) {
            uint64_t bits = 0;
            for (unsigned i = 0; i < tag; ++i) bits |= uint64_t(data[at_++]) << (8 * i);
            // Sign-extends from the top bit of the last byte.
            const unsigned unused = 64 - 8 * tag;
            cell.type = Cell::Integer;
            cell.integer = unused ? static_cast<int64_t>(bits << unused) >> unused
                                  : static_cast<int64_t>(bits);
        }
        table_.cells_[c] = cell;
    }
    assert(used <= table_.texts_[side_].size() && "a row's texts beyond the reader's room");
    ++row_;
}

Cell ResultTable::Reader::cell(int column) const {
    if (row_ == 0 || column < 0 || column >= table_.columns_) return Cell();
    return table_.cells_[static_cast<size_t>(column)];
}

}  // namespace drelm
