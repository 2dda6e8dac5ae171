// Helpers shared by the table family tests: both calls of a count-then-copy selection
// read into a vector, the keys of the rows found, texts that fill a field, and an
// empty table between the cases of a table of cases.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "support.h"

namespace test {

// One row of a table of filter cases: what the filter sets, and the rows it finds
// (or, for a delete, the rows it leaves).
template <class Filter, class Rows>
struct FilterCase {
    const char *name;
    Filter filter;
    Rows expected;
};

// The counting call, then the copying call with exactly the count found.
template <class Record, class Select>
std::vector<Record> selectAll(Select select, DbContext *db, const Record &filter) {
    const int32_t found = select(db, &filter, 0, nullptr);
    EXPECT_GE(found, 0);
    std::vector<Record> rows(found > 0 ? static_cast<size_t>(found) : 0);
    if (found > 0) EXPECT_EQ(select(db, &filter, found, rows.data()), 0);
    return rows;
}

// One integer field of every row, sorted, for comparing which rows a filter found.
template <class Record>
std::vector<int32_t> keysOf(const std::vector<Record> &rows, int32_t Record::*key) {
    std::vector<int32_t> keys;
    for (const Record &row : rows) keys.push_back(row.*key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Exactly `bytes` bytes: full-width characters (three bytes each in UTF-8), then ASCII.
inline std::string fullWidth(size_t bytes) {
    std::string text;
    while (text.size() + 3 <= bytes) text += "\xEF\xBC\xA1";  // U+FF21
    text.append(bytes - text.size(), 'x');
    return text;
}

// Empties a table through a second connection. The library's writes must have been
// committed first (DbTest::settle), or the second connection would not see them.
inline void emptyTable(const std::string &path, const std::string &table) {
    Raw raw(path);
    raw.exec("DELETE FROM " + table);
}

}  // namespace test
