// Record fields described as data, and the conversions between fields and cells.
//
// A FieldBinding is one row of a table's description (frame/table.h): a field of the
// caller's record, the table column it maps to, and the part the field plays in each
// operation: the condition it adds to each filter, the update forms that set it and
// the keys that name rows by it. Rows are written with DRELM_COLUMN and the builder
// functions below, a row per field, so that a family's description reads as a table.
// The conversions here turn result cells (text) into fields; frame/sql.cpp binds
// fields as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace drelm {

// How a record field is stored and converted.
enum class Kind : uint8_t {
    Int32,  // int32_t, bound as an integer, read back by decimal conversion
    Int8,   // int8_t, bound sign-extended, read back clamped to -128..127
    Score,  // float, bound as its six-decimal fixed-point text read as a double
    Text,   // char[N], bound up to its NUL (never past N), read back cut to N-1 bytes
};

template <class T>
struct KindOf;
template <>
struct KindOf<int32_t> {
    static constexpr Kind value = Kind::Int32;
};
template <>
struct KindOf<int8_t> {
    static constexpr Kind value = Kind::Int8;
};
template <>
struct KindOf<float> {
    static constexpr Kind value = Kind::Score;
};
template <size_t N>
struct KindOf<char[N]> {
    static constexpr Kind value = Kind::Text;
};

// When a filter field takes part in its filter.
enum class Test : uint8_t {
    Never,            // not a field of this filter
    TextSet,          // first byte not NUL
    Positive,         // greater than 0
    NonZero,          // not 0 (a score: not 0.0)
    NonNegative,      // 0 or greater
    NotMinusOne,      // anything but -1
    LeadingPositive,  // text whose leading decimal number is greater than 0
    Always,           // whatever the field holds
    // A text bound of a range: takes part when it and every other bound of the same
    // filter are set, so that a range with one bound missing is no condition.
    Bound,
    // Always takes part, comparing the column with 0 rather than with the field: a
    // condition the operation always has, whatever the caller's record holds.
    AgainstZero,
};

enum class Op : uint8_t { Eq, Ne, Gt, Lt, Ge, Le };

// The filters a row can take part in. A family uses the third for a filter of its own.
enum class Filter : uint8_t { Select, Delete, Extra };
constexpr size_t kFilters = 3;

// The part of a field in one filter: when it takes part, and how its column is then
// compared with it.
struct Condition {
    Test test = Test::Never;
    Op op = Op::Eq;
    // Takes part only when the caller includes the optional conditions (see Optional).
    bool optional = false;
};

// Whether a caller includes the conditions that a description marks optional: a
// channel select's plan switch includes withPlan, an alarm listing asked for any
// handling state omits dealType.
enum class Optional : bool { Omitted, Included };

// Which statements carry a row's field.
enum class Storage : uint8_t {
    Stored,       // inserted, updated where a form sets it, and read back by selects
    WrittenOnly,  // inserted and updated, but selects leave the field zero
    FilterOnly,   // only compared by filters: its column is another row's
};

// Update forms and keys of a family are bits of one mask: form F sets the rows whose
// `sets` has F, on the rows named by the columns whose `keys` has F.
using Forms = uint16_t;

// One row of a table description.
struct FieldBinding {
    const char *name;  // column name in the table
    Kind kind;
    uint16_t offset;  // of the field in its record
    uint16_t size;    // of the field in bytes
    Storage storage = Storage::Stored;
    Condition conditions[kFilters] = {};
    Forms sets = 0;  // the update forms that set this column from the record
    Forms keys = 0;  // the forms and lookups whose WHERE names rows by this column
    // An indexed column whose one value names a large share of the rows (a handling
    // state): behind another condition it is compared as +column, which SQLite cannot
    // look up in the index, so that a more selective key (or the table's own order)
    // serves that statement. Without statistics in the file the planner would take any
    // equality index as selective. Compared first, it keeps its index.
    bool coarse = false;

    constexpr FieldBinding(const char *column, Kind k, size_t fieldOffset, size_t fieldSize)
        : name(column),
          kind(k),
          offset(static_cast<uint16_t>(fieldOffset)),
          size(static_cast<uint16_t>(fieldSize)) {}

    // The field's condition in the select filter, in the delete filter, in both, or in
    // any filter.
    constexpr FieldBinding selects(Test test, Op op = Op::Eq) const {
        return in(Filter::Select, test, op);
    }
    constexpr FieldBinding deletes(Test test, Op op = Op::Eq) const {
        return in(Filter::Delete, test, op);
    }
    constexpr FieldBinding filters(Test test, Op op = Op::Eq) const {
        return in(Filter::Select, test, op).in(Filter::Delete, test, op);
    }
    constexpr FieldBinding in(Filter filter, Test test, Op op = Op::Eq) const {
        FieldBinding row = *this;
        row.conditions[static_cast<size_t>(filter)] = Condition{test, op, false};
        return row;
    }
    // A select condition that takes part only when the caller includes it.
    constexpr FieldBinding selectsOptionally(Test test) const {
        FieldBinding row = in(Filter::Select, test);
        row.conditions[static_cast<size_t>(Filter::Select)].optional = true;
        return row;
    }
    constexpr FieldBinding setBy(Forms forms) const {
        FieldBinding row = *this;
        row.sets = static_cast<Forms>(row.sets | forms);
        return row;
    }
    constexpr FieldBinding keyOf(Forms forms) const {
        FieldBinding row = *this;
        row.keys = static_cast<Forms>(row.keys | forms);
        return row;
    }
    constexpr FieldBinding coarseKey() const {
        FieldBinding row = *this;
        row.coarse = true;
        return row;
    }
    constexpr FieldBinding writtenOnly() const {
        FieldBinding row = *this;
        row.storage = Storage::WrittenOnly;
        return row;
    }
    constexpr FieldBinding filterOnly() const {
        FieldBinding row = *this;
        row.storage = Storage::FilterOnly;
        return row;
    }

    constexpr const Condition &condition(Filter filter) const {
        return conditions[static_cast<size_t>(filter)];
    }
    constexpr bool written() const { return storage != Storage::FilterOnly; }
    constexpr bool read() const { return storage == Storage::Stored; }
};

// A field whose column has the field's own name, or another name.
#define DRELM_COLUMN_AS(Record, field, column)                                     \
    ::drelm::FieldBinding(column, ::drelm::KindOf<decltype(Record::field)>::value, \
                          offsetof(Record, field), sizeof(Record::field))
#define DRELM_COLUMN(Record, field) DRELM_COLUMN_AS(Record, field, #field)

// Cell conversions, shared by every copy from a result into a record.

// Leading blanks, an optional sign, then digits up to the first other character;
// clamped to the int32 range; no digits (or a null cell) gives 0. Reads at most
// maxLength bytes, for text in a field that may fill it without a NUL.
int32_t textToInt32(const char *text, size_t maxLength = SIZE_MAX);
// Decimal floating point as strtod reads it in the C locale, whatever the process's
// locale; null or no number gives 0.
double textToDouble(const char *text);
// Copies text into char[size]: at most size-1 bytes, never splitting a UTF-8
// character, always NUL-terminated; a null cell copies as empty text.
void copyText(char *dst, size_t size, const char *text);
// The value a score travels as: its six-decimal fixed-point text read back.
double scoreValue(float score);

// Whether a field is set in a filter record by the test of its condition; a Bound
// is only this field's half of its range.
bool fieldIsSet(const FieldBinding &column, Test test, const void *record);

// One value read from a result: an integer as SQLite holds it, any other value as the
// text SQLite gives for it, or null for an SQL NULL. A floating-point value read in place
// from a running statement is a Real: its number, and its text made only when a field
// needs the text (SQLite writing a double out as text costs more than the rest of the
// copy).
struct Cell {
    enum Type : uint8_t { Null, Integer, Text, Real } type = Null;
    int64_t integer = 0;
    const char *text = nullptr;  // NUL-terminated; a Real's comes from textOf
    double real = 0;
    const char *(*textOf)(const void *source) = nullptr;
    const void *source = nullptr;
    // The text of a Text or a Real (null when SQLite has none to give), null otherwise.
    const char *asText() const { return type == Real ? textOf(source) : text; }
};

// A cell as an int32 field reads it: an integer clamped to the int32 range, a text by
// textToInt32, a null as 0.
int32_t cellToInt32(const Cell &cell);

// Copies one cell into the record field of a column. An integer goes into a number
// field as its decimal text would (clamped, or converted to the score), and into a
// text field as that text.
void copyCell(const FieldBinding &column, void *record, const Cell &cell);
void copyCell(const FieldBinding &column, void *record, const char *text);

}  // namespace drelm
