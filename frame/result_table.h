// The cached result of the last query run on a connection: its rows in the order
// SQLite returned them, each cell an integer, a text or null. Integers stay integers;
// every other value is kept as the text SQLite gives for it (up to its first NUL).
//
// A count-then-copy keeps its rows until the next query, also after they were copied,
// so they are kept as tightly as their cells allow, in one byte buffer, row after row,
// cell after cell:
//   - one tag byte per cell: null, a small integer held in the tag itself, an integer
//     in the fewest bytes that hold it, or a text;
//   - a text's tag carries its length when that is short, and whether it starts with
//     bytes of the text above it (the previous row's, same column): then only the
//     number of those bytes and the rest follow. Keys, times and paths of
//     neighbouring rows mostly share their first bytes. No NUL is kept, but for a
//     text of more than 4 KiB, which is kept whole with its NUL and read in place,
//     and for the texts of the first kMarkEvery rows, which share nothing and are
//     kept and read the same way: a small result (a keyed select, a page) costs no
//     more work to keep and read than that.
// Every kMarkEvery-th row shares nothing with the row above it and its start is
// marked, so that a reader finds any row by decoding at most that many rows; rows in
// order are read one after another. A cached result costs a few bytes a cell beyond
// its own new bytes; the buffers are kept from query to query unless large.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/record.h"
#include "frame/unfilled.h"

namespace drelm {

class ResultTable {
  public:
    // Every this many rows, one shares nothing with the row above and is marked.
    static constexpr int kMarkEvery = 64;

    // Drops the cached rows (the buffers keep their memory unless it has grown large).
    void clear();
    void start(int columns);
    // The cells of a row, column after column, then endRow(). Throw std::bad_alloc
    // when the rows do not fit in memory.
    void addNull();
    void addInteger(int64_t value);
    void addText(const char *text, size_t length);
    void endRow();

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // The bytes the cached rows take.
    size_t bytes() const { return used_ + marks_.size() * sizeof(size_t); }

    // Reads the cached rows: moves to a row, then gives its cells. Moving to the next
    // row decodes that row alone; any other row is reached from the mark before it.
    // Reading allocates nothing, so a copy never fails: a reader decodes into the
    // table's own room for two rows, made while the rows were added. One reader at a
    // time per table (the handle's lock serialises them); it must not outlive the rows
    // it reads, nor their next change.
    class Reader {
      public:
        explicit Reader(const ResultTable &table) : table_(table) {}
        // Makes `row` (data rows count from 1) the current row; false, and every cell
        // null, for a row outside the result.
        bool moveTo(int row);
        // A cell of the current row: columns count from 0; null for an SQL NULL and for
        // a cell outside the result. A text stays valid until the reader moves.
        Cell cell(int column) const;

      private:
        void decodeRow();

        const ResultTable &table_;
        int row_ = 0;    // the row decoded, 0 for none
        size_t at_ = 0;  // where the row after it starts in the buffer
        int side_ = 0;   // which of the two rows of room holds the current row's texts
    };

  private:
    // Tags: 0 null; 1..8 an integer in that many bytes, least significant first, its
    // sign in the last one's top bit; kSmall + v the integer v, 0 <= v < kSmallCount;
    // kText | flags the text cells (frame/result_table.cpp).
    static constexpr unsigned kSmall = 16, kSmallCount = 112, kText = 0x80;

    void put(unsigned char byte) {
        if (used_ == data_.size()) grow(1);
        data_[used_++] = byte;
    }
    void put(const char *bytes, size_t count) {
        if (data_.size() - used_ < count) grow(count);
        if (count) std::memcpy(data_.data() + used_, bytes, count);
        used_ += count;
    }
    // Makes room for `count` more bytes, at least doubling the room.
    void grow(size_t count);
    void putCount(size_t value);
    // The column the next cell belongs to; throws when the row has them all.
    size_t nextColumn();

    std::vector<unsigned char, Unfilled<unsigned char>> data_;  // room; the rows fill used_
    size_t used_ = 0;
    std::vector<size_t> marks_;  // where rows 1, 1 + kMarkEvery, ... start
    int rows_ = 0;
    int columns_ = 0;
    // While rows are added: the column of the next cell, and each column's text in the
    // row above (valid only where that row's cell was a text and sharing is allowed).
    // The rows before the first mark share nothing and need no texts above.
    size_t column_ = 0;
    std::vector<std::string> above_;
    std::vector<bool> aboveIsText_;
    size_t rowTextBytes_ = 0;  // the texts of the row being added, a NUL each

    // The reader's room: the cells of the current row, and for it and the row above
    // each column's text (NUL-terminated) in a block as large as the largest row's
    // texts, with where each column's text starts in it.
    mutable std::vector<Cell> cells_;
    mutable std::vector<char> texts_[2];
    mutable std::vector<size_t> textAt_[2];
};

}  // namespace drelm
