// The --json form of the tool's reports: a small writer of one JSON document that
// puts the commas and escapes the strings (UTF-8 passes through; control characters
// and invalid bytes are escaped so that the output always parses).
#pragma once

#include <cstdint>
#include <string>

namespace drelm::store {

class JsonWriter {
  public:
    JsonWriter &beginObject(const char *key = nullptr) { return open(key, '{'); }
    JsonWriter &endObject() { return close('}'); }
    JsonWriter &beginArray(const char *key = nullptr) { return open(key, '['); }
    JsonWriter &endArray() { return close(']'); }
    JsonWriter &text(const char *key, const std::string &value);
    JsonWriter &number(const char *key, int64_t value);
    JsonWriter &number(const char *key, double value);
    JsonWriter &boolean(const char *key, bool value);
    JsonWriter &null(const char *key);
    // An element of an array.
    JsonWriter &text(const std::string &value) { return text(nullptr, value); }

    const std::string &str() const { return out_; }

  private:
    JsonWriter &open(const char *key, char bracket);
    JsonWriter &close(char bracket);
    void member(const char *key);
    void quote(const std::string &value);

    std::string out_;
    bool first_ = true;  // nothing written yet in the innermost object or array
};

}  // namespace drelm::store
