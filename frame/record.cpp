// Conversions between result cells (text) and record fields. Numbers are read with
// std::from_chars, which knows no locale: the file's numbers are written with a decimal
// point whatever the caller's locale.
#include "frame/record.h"

#include <cassert>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace drelm {

namespace {

bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c, bool hex) {
    if (c >= '0' && c <= '9') return true;
    return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

template <class T>
T fieldAt(const void *record, const FieldBinding &column) {
    T value;
    std::memcpy(&value, static_cast<const char *>(record) + column.offset, sizeof value);
    return value;
}

int64_t integerOf(const FieldBinding &field, const void *record) {
    switch (field.kind) {
        case Kind::Int32:
            return fieldAt<int32_t>(record, field);
        case Kind::Int8:
            return fieldAt<int8_t>(record, field);
        default:
            return 0;
    }
}

// Whether a number that from_chars found out of the double range is at least 1 in
// magnitude (it overflowed) rather than below (it underflowed): the position of its
// first significant digit against the point, moved by its exponent. Hex digits and a
// binary exponent count by their own radix.
bool overflowed(const char *text, const char *end, bool hex) {
    const int64_t digitWeight = hex ? 4 : 1;
    // Digits of the integer part from the first significant one, or minus the zeros
    // between the point and the first significant digit.
    int64_t position = 0;
    bool seenPoint = false, significant = false;
    const char *p = text;
    for (; p < end && (isDigit(*p, hex) || (*p == '.' && !seenPoint)); ++p) {
        if (*p == '.') {
            seenPoint = true;
            continue;
        }
        if (*p != '0') significant = true;
        if (significant && !seenPoint) ++position;
        if (!significant && seenPoint) --position;
    }
    int64_t exponent = 0;
    if (p < end && (*p == (hex ? 'p' : 'e') || *p == (hex ? 'P' : 'E'))) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            if (exponent < INT32_MAX) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    return position * digitWeight + exponent > 0;
}

// The float a score field takes from a floating-point value without its text: the
// text SQLite gives (fifteen significant digits) lies within 1e-14 of the value, so a
// value further than 1e-13 from either end of the interval that rounds to its nearest
// float reads back from that text as that same float. False for a value near an end,
// or outside the range where floats are normal, which goes by its text.
bool floatOfReal(double value, float &out) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-30 && magnitude <= 1e30)) return false;
    const float nearest = static_cast<float>(value);
    const double below = (static_cast<double>(std::nextafter(nearest, -HUGE_VALF)) + nearest) / 2;
    const double above = (static_cast<double>(std::nextafter(nearest, HUGE_VALF)) + nearest) / 2;
    const double margin = magnitude * 1e-13;
    if (value - below <= margin || above - value <= margin) return false;
    out = nearest;
    return true;
}

}  // namespace

int32_t textToInt32(const char *text, size_t maxLength) {
    if (!text) return 0;
    const char *end = text + strnlen(text, maxLength);
    while (text < end && isBlank(*text)) ++text;
    const bool negative = text < end && *text == '-';
    if (text < end && (*text == '-' || *text == '+')) ++text;
    // Unsigned, so that a second sign is no number.
    uint64_t magnitude = 0;
    auto parsed = std::from_chars(text, end, magnitude);
    if (parsed.ec == std::errc::invalid_argument) return 0;
    const uint64_t limit = negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX);
    if (parsed.ec == std::errc::result_out_of_range || magnitude > limit) magnitude = limit;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                    : static_cast<int32_t>(magnitude);
}

double textToDouble(const char *text) {
    if (!text) return 0.0;
    const char *end = text + std::strlen(text);
    while (text < end && isBlank(*text)) ++text;
    const bool negative = text < end && *text == '-';
    if (text < end && (*text == '-' || *text == '+')) ++text;
    if (text == end || *text == '-' || *text == '+') return 0.0;  // no number
    // Negation, not a product, so that a NaN takes the sign too.
    auto withSign = [negative](double value) { return negative ? -value : value; };
    double value = 0.0;
    if (end - text >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // A hexadecimal number ("0x" with no hex digits after it is the number 0). Only
        // the number itself goes to from_chars, so that an exponent mark without digits
        // after it ("0x3p+") stays outside it.
        const char *digits = text + 2, *stop = digits;
        bool point = false;
        for (; stop < end && (isDigit(*stop, true) || (*stop == '.' && !point)); ++stop)
            point = point || *stop == '.';
        if (stop < end && (*stop == 'p' || *stop == 'P')) {
            const char *exponent = stop + 1;
            if (exponent < end && (*exponent == '+' || *exponent == '-')) ++exponent;
            if (exponent < end && isDigit(*exponent, false))
                for (stop = exponent; stop < end && isDigit(*stop, false);) ++stop;
        }
        auto parsed = std::from_chars(digits, stop, value, std::chars_format::hex);
        if (parsed.ec == std::errc::invalid_argument) return withSign(0.0);
        if (parsed.ec == std::errc::result_out_of_range)
            value = overflowed(digits, stop, true) ? std::numeric_limits<double>::infinity() : 0.0;
        return withSign(value);
    }
    auto parsed = std::from_chars(text, end, value);
    if (parsed.ec == std::errc::invalid_argument) return 0.0;
    if (parsed.ec == std::errc::result_out_of_range)
        value = overflowed(text, end, false) ? std::numeric_limits<double>::infinity() : 0.0;
    return withSign(value);
}

void copyText(char *dst, size_t size, const char *text) {
    if (size == 0) return;
    size_t length = text ? strnlen(text, size) : 0;
    if (length >= size) {
        length = size - 1;
        // Back off to the start of a UTF-8 character that would be cut.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    if (length) std::memcpy(dst, text, length);
    dst[length] = '\0';
}

double scoreValue(float score) {
    char buffer[64];
    auto written = std::to_chars(buffer, buffer + sizeof buffer - 1, static_cast<double>(score),
                                 std::chars_format::fixed, 6);
    if (written.ec != std::errc()) return static_cast<double>(score);
    *written.ptr = '\0';
    return textToDouble(buffer);
}

bool fieldIsSet(const FieldBinding &field, Test test, const void *record) {
    const char *base = static_cast<const char *>(record);
    switch (test) {
        case Test::Never:
            return false;
        case Test::Always:
        case Test::AgainstZero:
            return true;
        case Test::TextSet:
        case Test::Bound:
            assert(field.kind == Kind::Text);
            return base[field.offset] != '\0';
        case Test::LeadingPositive:
            assert(field.kind == Kind::Text);
            return textToInt32(base + field.offset, field.size) > 0;
        default:
            break;
    }
    if (field.kind == Kind::Score) return fieldAt<float>(record, field) != 0.0f;
    assert(field.kind == Kind::Int32 || field.kind == Kind::Int8);
    const int64_t value = integerOf(field, record);
    switch (test) {
        case Test::Positive:
            return value > 0;
        case Test::NonZero:
            return value != 0;
        case Test::NonNegative:
            return value >= 0;
        case Test::NotMinusOne:
            return value != -1;
        default:
            return false;
    }
}

int32_t cellToInt32(const Cell &cell) {
    if (cell.type != Cell::Integer) return textToInt32(cell.asText());
    if (cell.integer > INT32_MAX) return INT32_MAX;
    if (cell.integer < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(cell.integer);
}

void copyCell(const FieldBinding &column, void *record, const Cell &cell) {
    char *field = static_cast<char *>(record) + column.offset;
    switch (column.kind) {
        case Kind::Int32: {
            int32_t value = cellToInt32(cell);
            std::memcpy(field, &value, sizeof value);
            break;
        }
        case Kind::Int8: {
            int32_t value = cellToInt32(cell);
            *field = static_cast<char>(value < -128 ? -128 : value > 127 ? 127 : value);
            break;
        }
        case Kind::Score: {
            // A double rounds an integer as reading its decimal text would.
            float value;
            if (cell.type == Cell::Integer)
                value = static_cast<float>(static_cast<double>(cell.integer));
            else if (cell.type != Cell::Real || !floatOfReal(cell.real, value))
                value = static_cast<float>(textToDouble(cell.asText()));
            std::memcpy(field, &value, sizeof value);
            break;
        }
        case Kind::Text:
            if (cell.type == Cell::Integer) {
                char digits[24];
                *std::to_chars(digits, digits + sizeof digits - 1, cell.integer).ptr = '\0';
                copyText(field, column.size, digits);
            } else {
                copyText(field, column.size, cell.asText());
            }
            break;
    }
}

void copyCell(const FieldBinding &column, void *record, const char *text) {
    Cell cell;
    if (text) {
        cell.type = Cell::Text;
        cell.text = text;
    }
    copyCell(column, record, cell);
}

}  // namespace drelm
