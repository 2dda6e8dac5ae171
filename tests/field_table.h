// Records described field by field for table-driven tests: every field of a record
// gets a value of its own, and a filter can be made that sets one field alone.
#pragma once

#include <gtest/gtest.h>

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
struct FilterCase {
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
Record distinctRecord(const std::vector<FilterCase> &cases, int seed) {
    Record record;
    std::memset(&record, 0, sizeof record);
    char *base = reinterpret_cast<char *>(&record);
    int position = 0;
    for (const FilterCase &c : cases) {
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
struct Family {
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
void checkFieldByField(const Family<Record> &family, const std::vector<FilterCase> &cases,
                       const Record &base, const Record &a, const Record &b) {
    using Names = std::vector<std::string>;
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(c.field.name);
        family.clear();
        family.add(a);
        family.add(b);
        const Record filter = withField(base, a, c.field);
        const Names both{"a", "b"}, onlyA{"a"}, onlyB{"b"};
        if (family.select) {
            std::vector<Record> got = family.select(filter);
            EXPECT_EQ(which(&a, &b, got.data(), got.size(), sizeof(Record)),
                      c.takesPart ? onlyA : both);
        }
        if (family.remove) {
            EXPECT_EQ(family.remove(filter), 0);
            std::vector<Record> left = family.all();
            EXPECT_EQ(which(&a, &b, left.data(), left.size(), sizeof(Record)),
                      c.takesPart ? onlyB : both);
        }
    }
}

}  // namespace test
