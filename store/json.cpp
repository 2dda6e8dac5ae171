// The JSON writer (json.h).
#include "store/json.h"

#include <cmath>
#include <cstdio>

namespace drelm::store {

namespace {

// The length of the valid UTF-8 sequence at `s` (at most `left` bytes), or 0.
size_t utf8Length(const unsigned char *s, size_t left) {
    // `code` gathers the payload bits and `minimum` is the smallest code point that needs n bytes.
    size_t n;
    unsigned minimum;
    unsigned code;
    if (s[0] < 0x80) return 1;
    if ((s[0] & 0xE0) == 0xC0)
        n = 2, code = s[0] & 0x1F, minimum = 0x80;
    else if ((s[0] & 0xF0) == 0xE0)
        n = 3, code = s[0] & 0x0F, minimum = 0x800;
    else if ((s[0] & 0xF8) == 0xF0)
        n = 4, code = s[0] & 0x07, minimum = 0x10000;
    else
        return 0;
    // Checked before the loop so that a sequence cut off at the end of the string is not read past
    // it.
    if (n > left) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = code << 6 | (s[i] & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), surrogates (ED A0 80 gives 0xD800)
    // and values past Unicode's end.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

// Every value and opening bracket passes through here first, which is what places the commas. A
// null key, for array elements and the outermost value, writes no name.
void JsonWriter::member(const char *key) {
    if (!first_) out_ += ',';
    first_ = false;
    if (key) {
        quote(key);
        out_ += ':';
    }
}

JsonWriter &JsonWriter::open(const char *key, char bracket) {
    member(key);
    out_ += bracket;
    // One flag serves all depths. In {"a":[1],"b":2} it is set again at '[', so 1 gets no comma;
    // close then clears it, because the finished array is itself a member of the outer object, and
    // "b" gets one.
    first_ = true;
    return *this;
}

JsonWriter &JsonWriter::close(char bracket) {
    out_ += bracket;
    first_ = false;
    return *this;
}

JsonWriter &JsonWriter::text(const char *key, const std::string &value) {
    member(key);
    quote(value);
    return *this;
}

JsonWriter &JsonWriter::number(const char *key, int64_t value) {
    member(key);
    out_ += std::to_string(value);
    return *this;
}

JsonWriter &JsonWriter::number(const char *key, double value) {
    member(key);
    // JSON has no spelling for NaN or infinity.
    if (!std::isfinite(value)) {
        out_ += "null";
        return *this;
    }
    char buffer[32];
    // Six significant digits: 1234567.0 is written as 1.23457e+06. The longest such text fits the
    // buffer easily.
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    out_ += buffer;
    return *this;
}

JsonWriter &JsonWriter::boolean(const char *key, bool value) {
    member(key);
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter &JsonWriter::null(const char *key) {
    member(key);
    out_ += "null";
    return *this;
}

// A byte that is not part of valid UTF-8 (a path in another encoding) becomes U+FFFD.
void JsonWriter::quote(const std::string &value) {
    out_ += '"';
    const auto *s = reinterpret_cast<const unsigned char *>(value.data());
    for (size_t i = 0; i < value.size();) {
        // Unsigned, since with a signed char the bytes from 0x80 up would be negative and fall
        // into the control character branch.
        const unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            out_ += '\\';
            out_ += char(c);
        } else if (c == '\n') {
            out_ += "\\n";
        } else if (c == '\t') {
            out_ += "\\t";
        } else if (c == '\r') {
            out_ += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out_ += escape;
        } else if (c >= 0x80) {
            const size_t n = utf8Length(s + i, value.size() - i);
            if (n == 0) {
                out_ += "\\ufffd";
                // Only one byte is skipped, so decoding resumes at the very next one: a lone E2 82
                // yields two replacement characters.
                ++i;
                continue;
            }
            out_.append(value, i, n);
            i += n;
            continue;
        } else {
            out_ += char(c);
        }
        // Only the single-byte branches arrive here; the multi-byte ones have already advanced
        // `i`.
        ++i;
    }
    out_ += '"';
}

}  // namespace drelm::store
