// The cached result of the last query run on a connection: its rows in the order
// SQLite returned them, each cell an integer, a text or null. Integers stay integers;
// every other value is kept as the text SQLite gives for it. The cells of all rows
// live in one byte buffer, found through a 32-bit offset per cell from its row's
// start and one offset per row; the buffers are kept from query to query, so a query
// does not allocate once it has warmed up, and never once per cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/record.h"

namespace drelm {

class ResultTable {
  public:
    // Drops the cached rows (the buffers keep their memory unless it has grown large).
    void clear();
    void start(int columns);
    void addNull() { cells_.push_back(kNull); }
    void addInteger(int64_t value);
    void addText(const char *text, size_t length);
    void endRow();

    int rows() const { return rows_; }
    // A cell: data rows count from 1, columns from 0. A null cell for an SQL NULL and
    // for a cell outside the result.
    Cell cell(int row, int column) const;

  private:
    static constexpr uint32_t kNull = UINT32_MAX;
    // The byte before a cell's value says what follows it: an integer in eight bytes,
    // or a text and its NUL.
    static constexpr char kInteger = 'i', kText = 't';
    uint32_t rowOffset();  // where the next cell starts within the row being added

    std::vector<char> data_;
    std::vector<uint32_t> cells_;
    std::vector<size_t> rowStarts_;  // one more than the rows: the start of the next
    int rows_ = 0;
    int columns_ = 0;
};

}  // namespace drelm
