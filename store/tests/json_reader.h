// A strict reader of one JSON document, for the tests of drelm-store's --json output:
// anything that is not valid JSON (RFC 8259) is refused, and the values read can be
// looked at by key and index.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test {

struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<JsonValue> array;
    std::map<std::string, JsonValue> object;

    bool has(const std::string &key) const { return object.count(key) != 0; }
    // The member `key` (a null value when there is none).
    const JsonValue &operator[](const std::string &key) const;
    const JsonValue &operator[](size_t index) const { return array.at(index); }
};

// Parses `text` as exactly one JSON value (white space around it allowed); false, with
// the offset of the fault in *error, when it is not valid JSON.
bool parseJson(const std::string &text, JsonValue &value, std::string *error);

}  // namespace test
