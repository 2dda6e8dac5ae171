// The strict JSON reader of the tool's tests (json_reader.h).
#include "json_reader.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace test {

// Turns JSON text into a tree of JsonValue by recursive descent, refusing what the grammar does
// not allow. parseJson starts a Reader, whose methods share one position: each begins at the first
// character of its item and, on success, leaves the position just behind it. On failure false
// passes up through all callers, and the position reached becomes the offset in the error. Looking
// up a missing key in the finished tree gives a shared empty value, so chained lookups need no
// checks.
const JsonValue &JsonValue::operator[](const std::string &key) const {
    static const JsonValue none;
    auto it = object.find(key);
    return it == object.end() ? none : it->second;
}

namespace {

class Reader {
  public:
    explicit Reader(const std::string &text) : s_(text) {}

    bool document(JsonValue &value) {
        space();
        if (!parse(value, 0)) return false;
        space();
        // Text left over after the value makes the document invalid, as in "{} x".
        return at_ == s_.size();
    }
    size_t at() const { return at_; }

  private:
    void space() {
        while (at_ < s_.size() && std::strchr(" \t\r\n", s_[at_])) ++at_;
    }
    bool literal(const char *word) {
        const size_t n = std::strlen(word);
        if (s_.compare(at_, n, word) != 0) return false;
        at_ += n;
        return true;
    }
    bool parse(JsonValue &value, int depth) {
        // The outermost value has depth 0 and one at depth 65 is refused, which bounds the
        // recursion on deeply nested input.
        if (depth > 64 || at_ >= s_.size()) return false;
        const char c = s_[at_];
        if (c == '{') return object(value, depth);
        if (c == '[') return array(value, depth);
        if (c == '"') {
            value.kind = JsonValue::Kind::String;
            return string(value.string);
        }
        if (c == 't' || c == 'f') {
            value.kind = JsonValue::Kind::Boolean;
            value.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        // No kind is set for null: the value keeps the one it was constructed with.
        if (c == 'n') return literal("null");
        return number(value);
    }
    bool object(JsonValue &value, int depth) {
        value.kind = JsonValue::Kind::Object;
        ++at_;
        space();
        // Only here may the brace come without a member before it. After a comma the loop insists
        // on a key, so {"a":1,} is refused.
        if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
        for (;;) {
            std::string key;
            space();
            if (at_ >= s_.size() || s_[at_] != '"' || !string(key)) return false;
            space();
            if (at_ >= s_.size() || s_[at_++] != ':') return false;
            space();
            // The test for a duplicate key must come first, because object[key] creates the entry
            // that the value is parsed into.
            if (value.object.count(key) || !parse(value.object[key], depth + 1)) return false;
            space();
            if (at_ >= s_.size()) return false;
            if (s_[at_] == '}') return ++at_, true;
            if (s_[at_++] != ',') return false;
        }
    }
    bool array(JsonValue &value, int depth) {
        value.kind = JsonValue::Kind::Array;
        ++at_;
        space();
        if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
        for (;;) {
            space();
            // The element is added before it is parsed, so a failure leaves it in the array half
            // filled. In [1,] the bracket after the comma reaches number(), which refuses it.
            value.array.emplace_back();
            if (!parse(value.array.back(), depth + 1)) return false;
            space();
            if (at_ >= s_.size()) return false;
            if (s_[at_] == ']') return ++at_, true;
            if (s_[at_++] != ',') return false;
        }
    }
    bool string(std::string &out) {
        ++at_;
        while (at_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[at_++]);
            if (c == '"') return true;
            // Control characters, a raw line break among them, must be written as escapes inside a
            // string.
            if (c < 0x20) return false;
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (at_ >= s_.size()) return false;
            const char e = s_[at_++];
            const char *simple = std::strchr("\"\\/bfnrt", e);
            // strchr also finds the terminating NUL, so a NUL after the backslash is ruled out
            // first. The two strings run in parallel: n is at index 5 in the first, and index 5 of
            // the second is the line feed.
            if (e && simple) {
                out += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
            } else if (e == 'u') {
                if (at_ + 4 > s_.size()) return false;
                // strtoul would also take a sign, spaces or fewer digits, so all four characters
                // are checked beforehand.
                for (size_t i = 0; i < 4; ++i)
                    if (!std::isxdigit(static_cast<unsigned char>(s_[at_ + i]))) return false;
                const unsigned code =
                    unsigned(std::strtoul(s_.substr(at_, 4).c_str(), nullptr, 16));
                at_ += 4;
                // Enough for the tests: code points below U+0800 as UTF-8.
                if (code < 0x80)
                    out += char(code);
                else if (code < 0x800)
                    out += char(0xC0 | code >> 6), out += char(0x80 | (code & 0x3F));
                else
                    out += char(0xE0 | code >> 12), out += char(0x80 | (code >> 6 & 0x3F)),
                        out += char(0x80 | (code & 0x3F));
            } else {
                return false;
            }
        }
        return false;
    }
    bool number(JsonValue &value) {
        const size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        if (at_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[at_]))) return false;
        // A leading zero ends the whole part. In 01 the 1 stays unread, and the caller then
        // refuses it as neither a separator nor the end.
        if (s_[at_] == '0')
            ++at_;
        else
            while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (at_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[at_])))
                return false;
            while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            if (at_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[at_])))
                return false;
            while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
        }
        value.kind = JsonValue::Kind::Number;
        // strtod sees only the characters checked above, so the other forms it knows, such as
        // hexadecimal or inf, cannot get in. "-1.5e3" gives -1500.
        value.number = std::strtod(s_.substr(start, at_ - start).c_str(), nullptr);
        return true;
    }

    // A reference, not a copy: the text must outlive the Reader.
    const std::string &s_;
    size_t at_ = 0;
};

}  // namespace

bool parseJson(const std::string &text, JsonValue &value, std::string *error) {
    Reader reader(text);
    // Clears what an earlier parse left, which would otherwise mix with the new members. After a
    // failure, value may hold the part read so far.
    value = JsonValue();
    if (reader.document(value)) return true;
    if (error) *error = "invalid JSON near offset " + std::to_string(reader.at());
    return false;
}

}  // namespace test
