// The harness every family's tests share. Filter cases: a table of filters, each with
// a name and what it finds, run by forEachCase. Field cases: records described field
// by field, every field with a value of its own, and a check that a filter of one field
// alone selects or deletes exactly the rows it should (checkFieldByField). Around them,
// the reading of both kinds of selection into vectors.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DrelmSQLite.h"
#include "support.h"

namespace test {

// One row of a table of filter cases: what the filter sets, and what it finds (the
// rows a select returns, or those a delete leaves or removes, as the test says).
template <class Filter, class Expected>
struct FilterCase {
    const char *name;
    Filter filter;
    Expected expected;
};

// Runs `check(filter, expected)` for every case, under the case's name.
template <class Filter, class Expected, class Check>
void forEachCase(const std::vector<FilterCase<Filter, Expected>> &cases, Check &&check) {
    for (const FilterCase<Filter, Expected> &c : cases) {
        SCOPED_TRACE(c.name);
        check(c.filter, c.expected);
    }
}

enum class FieldKind { Int32, Int8, Score, Text };

template <class T>
struct FieldKindOf;
template <>
struct FieldKindOf<int32_t> {
    static constexpr FieldKind value = FieldKind::Int32;
};
template <>
struct FieldKindOf<int8_t> {
    static constexpr FieldKind value = FieldKind::Int8;
};
template <>
struct FieldKindOf<float> {
    static constexpr FieldKind value = FieldKind::Score;
};
template <size_t N>
struct FieldKindOf<char[N]> {
    static constexpr FieldKind value = FieldKind::Text;
};

struct Field {
    const char *name;
    size_t offset;
    size_t size;
    FieldKind kind;
};

// A field and whether it takes part in the filter under test.
struct FieldCase {
    Field field;
    bool takesPart;
};

#define TEST_FIELD(Record, field)                                \
    test::Field {                                                \
#field, offsetof(Record, field), sizeof(Record::field),  \
            test::FieldKindOf < decltype(Record::field)> ::value \
    }

// Every listed field gets a value of its own for `seed`: texts "<name>'\"<seed>" (a
// quote of each kind, so that quoting is exercised everywhere), integers
// seed * (position + 1), which is negative for a negative seed, scores seed / 8.
template <class Record>
Record distinctRecord(const std::vector<FieldCase> &cases, int seed) {
    Record record;
    std::memset(&record, 0, sizeof record);
    char *base = reinterpret_cast<char *>(&record);
    int position = 0;
    for (const FieldCase &c : cases) {
        char *at = base + c.field.offset;
        ++position;
        switch (c.field.kind) {
            case FieldKind::Int32: {
                int32_t value = seed * position;
                std::memcpy(at, &value, sizeof value);
                break;
            }
            case FieldKind::Int8:
                *reinterpret_cast<int8_t *>(at) = static_cast<int8_t>(seed);
                break;
            case FieldKind::Score: {
                float value = static_cast<float>(seed) / 8.0f;
                std::memcpy(at, &value, sizeof value);
                break;
            }
            case FieldKind::Text:
                std::snprintf(at, c.field.size, "%s'\"%d", c.field.name, seed);
                break;
        }
    }
    return record;
}

// `base` with one field copied from `from`.
template <class Record>
Record withField(Record base, const Record &from, const Field &field) {
    std::memcpy(reinterpret_cast<char *>(&base) + field.offset,
                reinterpret_cast<const char *>(&from) + field.offset, field.size);
    return base;
}

// The records of a returned-array call, taken into a vector; the array is released.
// The call receives the count and array pointers and gives the export's result.
template <class Record, class Call>
std::vector<Record> returned(DbContext *db, Call &&call) {
    int32_t n = -1;
    Record *rows = nullptr;
    EXPECT_EQ(call(&n, &rows), 0);
    std::vector<Record> records;
    if (n > 0 && rows) {
        records.assign(rows, rows + n);
        EXPECT_EQ(kovi_SQLite_FreeOrgDataSave(db, rows), 0);
    } else {
        EXPECT_EQ(n, 0);
        EXPECT_EQ(rows, nullptr);  // left as it was
    }
    return records;
}

// The operations of a table family that a field-by-field filter check needs.
template <class Record>
struct Operations {
    std::function<void()> clear;
    std::function<void(const Record &)> add;
    std::function<std::vector<Record>()> all;
    std::function<std::vector<Record>(const Record &)> select;  // null: checks deletes
    std::function<int32_t(const Record &)> remove;              // null: checks selects
};

inline std::vector<std::string> which(const void *a, const void *b, const void *rows, size_t n,
                                      size_t size) {
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) {
        const void *row = static_cast<const char *>(rows) + i * size;
        names.push_back(std::memcmp(row, a, size) == 0   ? "a"
                        : std::memcmp(row, b, size) == 0 ? "b"
                                                         : "other");
    }
    return names;
}

// Rows a and b differ in every field. For each case, a filter of `base` with the one
// field of a: a select finds a alone when the field takes part, and both rows when it
// does not; a delete removes a alone, or nothing (giving 0 either way).
template <class Record>
void checkFieldByField(const Operations<Record> &operations, const std::vector<FieldCase> &cases,
                       const Record &base, const Record &a, const Record &b) {
    using Names = std::vector<std::string>;
    for (const FieldCase &c : cases) {
        SCOPED_TRACE(c.field.name);
        operations.clear();
        operations.add(a);
        operations.add(b);
        const Record filter = withField(base, a, c.field);
        const Names both{"a", "b"}, onlyA{"a"}, onlyB{"b"};
        if (operations.select) {
            std::vector<Record> got = operations.select(filter);
            EXPECT_EQ(which(&a, &b, got.data(), got.size(), sizeof(Record)),
                      c.takesPart ? onlyA : both);
        }
        if (operations.remove) {
            EXPECT_EQ(operations.remove(filter), 0);
            std::vector<Record> left = operations.all();
            EXPECT_EQ(which(&a, &b, left.data(), left.size(), sizeof(Record)),
                      c.takesPart ? onlyB : both);
        }
    }
}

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
