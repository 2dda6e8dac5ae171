// Descriptions of tables and records as data. Each table family describes its table
// once: the columns in table order with the record field each maps to, and the filter
// rules of its selects and deletes. Shared code (frame/sql.h, frame/query.h) builds the
// statements, binds the values and copies result cells from these descriptions alone.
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

// A record field and the column it maps to.
struct Column {
    const char *name;  // column name in the table
    Kind kind;
    bool copied;      // false: selects leave the field zero
    uint16_t offset;  // of the field in its record
    uint16_t size;    // of the field in bytes
};

// A field whose column has the field's own name, or another name.
#define DRELM_FIELD_AS(Record, field, column)                          \
    ::drelm::Column {                                                  \
        column, ::drelm::KindOf<decltype(Record::field)>::value, true, \
            static_cast<uint16_t>(offsetof(Record, field)),            \
            static_cast<uint16_t>(sizeof(Record::field))               \
    }
#define DRELM_FIELD(Record, field) DRELM_FIELD_AS(Record, field, #field)

// A column that is written but that selects do not copy back.
constexpr Column notCopied(Column column) {
    column.copied = false;
    return column;
}

// A view of a constant array: the lists of columns and rules are static arrays.
template <class T>
struct Span {
    const T *data = nullptr;
    size_t size = 0;
    constexpr Span() = default;
    template <size_t N>
    constexpr Span(const T (&array)[N]) : data(array), size(N) {}
    // The elements from `first` on (an update that sets every column but the leading
    // keys).
    constexpr Span tail(size_t first) const {
        Span rest;
        rest.data = data + (first < size ? first : size);
        rest.size = first < size ? size - first : 0;
        return rest;
    }
    constexpr const T *begin() const { return data; }
    constexpr const T *end() const { return data + size; }
};

// A fixed table: its name, its record, and its columns after `id` in table order, so
// that column k of the description is result column k+1 of "SELECT *".
struct Table {
    const char *name;
    size_t recordSize;
    Span<Column> columns;
};

template <class Record, size_t N>
constexpr Table describeTable(const char *name, const Column (&columns)[N]) {
    return Table{name, sizeof(Record), Span<Column>(columns)};
}

// When a filter field takes part.
enum class Test : uint8_t {
    TextSet,          // first byte not NUL
    Positive,         // greater than 0
    NonZero,          // not 0 (a score: not 0.0)
    NonNegative,      // 0 or greater
    NotMinusOne,      // anything but -1
    LeadingPositive,  // text whose leading decimal number is greater than 0
    Always,
};

enum class Op : uint8_t { Eq, Ne, Gt, Lt, Ge, Le };

// One condition of a filter: when `field` passes `test`, the column `field.name` is
// compared with the field's value by `op`.
struct Rule {
    Column field;
    Test test;
    Op op = Op::Eq;
    // Takes part only when the caller's switch is on (a channel select's plan switch,
    // an alarm select that is not asked for any handling state).
    bool switched = false;
    // Offset of a second text field that must be set too (-1: none); a time range
    // takes part only with both bounds.
    int32_t guard = -1;
};

constexpr Rule when(Column field, Test test, Op op = Op::Eq) {
    return Rule{field, test, op};
}
constexpr Rule switched(Rule rule) {
    rule.switched = true;
    return rule;
}
constexpr Rule guardedBy(Rule rule, size_t otherTextOffset) {
    rule.guard = static_cast<int32_t>(otherTextOffset);
    return rule;
}

// A filter: its rules in order, given as up to three lists so that a select and a
// delete whose filters share runs of rules can share the lists as well.
struct Filter {
    static constexpr size_t kParts = 3;
    Span<Rule> parts[kParts];
    constexpr Filter() = default;
    constexpr Filter(Span<Rule> a, Span<Rule> b = {}, Span<Rule> c = {}) : parts{a, b, c} {}
    template <size_t N>
    constexpr Filter(const Rule (&rules)[N]) : parts{Span<Rule>(rules), {}, {}} {}
};

// Cell conversions, shared by every copy from a result into a record.

// Leading blanks, an optional sign, then digits up to the first other character;
// clamped to the int32 range; no digits (or a null cell) gives 0. Reads at most
// maxLength bytes, for text in a field that may fill it without a NUL.
int32_t textToInt32(const char *text, size_t maxLength = SIZE_MAX);
// Decimal floating point as strtod reads it in the C locale; null or no number gives 0.
double textToDouble(const char *text);
// Copies text into char[size]: at most size-1 bytes, never splitting a UTF-8
// character, always NUL-terminated; a null cell copies as empty text.
void copyText(char *dst, size_t size, const char *text);
// The value a score travels as: its six-decimal fixed-point text read back.
double scoreValue(float score);

// Whether a rule's field is set in a filter record.
bool ruleApplies(const Rule &rule, const void *record, bool switchOn);

// Copies one cell into the record field of a column.
void copyCell(const Column &column, void *record, const char *cell);

}  // namespace drelm
