/*
 * Collects a query's rows in flat buffers and finds a cell again by arithmetic. start() comes
 * before the first cell, since it records the row start that rowOffset() measures from. Cells are
 * then added left to right, one per column, and endRow() marks where the next row begins; cell()
 * relies on that full grid.
 */
#include "frame/result_table.h"

#include <cstring>
#include <new>

namespace drelm {

namespace {
// A result larger than this gives its memory back when the next query starts.
constexpr size_t kKeepBytes = size_t(4) << 20;

template <class T>
void release(std::vector<T> &buffer) {
    // clear() alone keeps the capacity, so an oversized buffer is swapped with an empty one to
    // free it.
    if (buffer.capacity() * sizeof(T) > kKeepBytes) std::vector<T>().swap(buffer);
    buffer.clear();
}
}  // namespace

void ResultTable::clear() {
    release(data_);
    release(cells_);
    release(rowStarts_);
    rows_ = 0;
    columns_ = 0;
}

void ResultTable::start(int columns) {
    clear();
    columns_ = columns;
    rowStarts_.push_back(0);
}

uint32_t ResultTable::rowOffset() {
    const size_t offset = data_.size() - rowStarts_.back();
    // SQLite's own limit on a row's size is far below this.
    if (offset >= kNull) throw std::bad_alloc();
    return static_cast<uint32_t>(offset);
}

void ResultTable::addInteger(int64_t value) {
    cells_.push_back(rowOffset());
    data_.push_back(kInteger);
    const char *bytes = reinterpret_cast<const char *>(&value);
    data_.insert(data_.end(), bytes, bytes + sizeof value);
}

void ResultTable::addText(const char *text, size_t length) {
    if (!text) return addNull();
    cells_.push_back(rowOffset());
    data_.push_back(kText);
    data_.insert(data_.end(), text, text + length);
    data_.push_back('\0');
}

void ResultTable::endRow() {
    rowStarts_.push_back(data_.size());
    ++rows_;
}

Cell ResultTable::cell(int row, int column) const {
    Cell cell;
    if (row < 1 || row > rows_ || column < 0 || column >= columns_) return cell;
    // With 3 columns, row 2 and column 1 give index (2 - 1) * 3 + 1 = 4.
    const size_t index =
        static_cast<size_t>(row - 1) * static_cast<size_t>(columns_) + static_cast<size_t>(column);
    const uint32_t offset = cells_[index];
    if (offset == kNull) return cell;
    const char *at = data_.data() + rowStarts_[static_cast<size_t>(row - 1)] + offset;
    if (*at == kInteger) {
        cell.type = Cell::Integer;
        // Copied bytewise because the value follows a one-byte tag and may be unaligned.
        std::memcpy(&cell.integer, at + 1, sizeof cell.integer);
    } else {
        cell.type = Cell::Text;
        cell.text = at + 1;
    }
    return cell;
}

}  // namespace drelm
