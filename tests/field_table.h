// Records described field by field for table-driven tests: every field of a record
// gets a value of its own, and a filter can be made that sets one field alone.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DrelmSQLite.h"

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

template <class Record>
Record zeroed() {
    Record record;
    std::memset(&record, 0, sizeof record);
    return record;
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

}  // namespace test
