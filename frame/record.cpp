// Conversions between result cells (text) and record fields.
#include "frame/record.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <climits>
#include <cstring>

namespace drelm {

namespace {

bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Numbers in the file are written with a decimal point whatever the caller's locale.
locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

template <class T>
T fieldAt(const void *record, const Column &column) {
    T value;
    std::memcpy(&value, static_cast<const char *>(record) + column.offset, sizeof value);
    return value;
}

int64_t integerOf(const Column &field, const void *record) {
    switch (field.kind) {
        case Kind::Int32:
            return fieldAt<int32_t>(record, field);
        case Kind::Int8:
            return fieldAt<int8_t>(record, field);
        default:
            return 0;
    }
}

}  // namespace

int32_t textToInt32(const char *text, size_t maxLength) {
    if (!text) return 0;
    const char *end = text + strnlen(text, maxLength);
    while (text < end && isBlank(*text)) ++text;
    bool negative = text < end && *text == '-';
    if (text < end && (*text == '-' || *text == '+')) ++text;
    int64_t value = 0;
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    for (; text < end && *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value >= limit) {
            value = limit;
            break;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

double textToDouble(const char *text) {
    if (!text) return 0.0;
    locale_t locale = cLocale();
    return locale ? strtod_l(text, nullptr, locale) : strtod(text, nullptr);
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

bool ruleApplies(const Rule &rule, const void *record, bool switchOn) {
    if (rule.switched && !switchOn) return false;
    const char *base = static_cast<const char *>(record);
    if (rule.guard >= 0 && base[rule.guard] == '\0') return false;
    const Column &field = rule.field;
    if (rule.test == Test::Always) return true;
    if (field.kind == Kind::Text) {
        const char *text = base + field.offset;
        if (rule.test == Test::LeadingPositive) return textToInt32(text, field.size) > 0;
        return text[0] != '\0';
    }
    if (field.kind == Kind::Score) return fieldAt<float>(record, field) != 0.0f;
    int64_t value = integerOf(field, record);
    switch (rule.test) {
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

void copyCell(const Column &column, void *record, const char *cell) {
    char *field = static_cast<char *>(record) + column.offset;
    switch (column.kind) {
        case Kind::Int32: {
            int32_t value = textToInt32(cell);
            std::memcpy(field, &value, sizeof value);
            break;
        }
        case Kind::Int8: {
            int32_t value = textToInt32(cell);
            *field = static_cast<char>(value < -128 ? -128 : value > 127 ? 127 : value);
            break;
        }
        case Kind::Score: {
            float value = static_cast<float>(textToDouble(cell));
            std::memcpy(field, &value, sizeof value);
            break;
        }
        case Kind::Text:
            copyText(field, column.size, cell);
            break;
    }
}

}  // namespace drelm
