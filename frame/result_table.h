// The cached result of the last query run on a connection: a header row with the
// column names, then the rows in the order SQLite returned them, every cell as text
// or null for an SQL NULL. The cells live in one text buffer with an offset index;
// both are kept from query to query, so a query does not allocate once it has warmed
// up, and never once per cell.
#pragma once

#include <cstddef>
#include <vector>

namespace drelm {

class ResultTable {
  public:
    // Drops the cached rows (the buffers keep their memory unless it has grown large).
    void clear();
    // Starts a result with its column names (row 0).
    void start(int columns, const char *const *names);
    void addCell(const char *text, size_t length);  // text null for an SQL NULL
    void endRow() { ++rows_; }

    int rows() const { return rows_; }
    // Text of a cell: row 0 is the header, data rows count from 1, columns from 0.
    // Null for an SQL NULL and for a cell outside the result.
    const char *cell(int row, int column) const;

  private:
    static constexpr size_t kNull = static_cast<size_t>(-1);
    std::vector<char> text_;
    std::vector<size_t> offsets_;
    int rows_ = 0;
    int columns_ = 0;
};

}  // namespace drelm
