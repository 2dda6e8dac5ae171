// Statement text together with the values bound to its parameters. Every value that
// comes from a caller is bound, never written into the text; a caller-given table name
// is written as a quoted identifier. Builders for the statements that table families
// share (insert a record, update columns from a record, select or delete under a
// filter) live here so that no family writes a column list by hand.
#pragma once

#include <cstdint>
#include <string>

#include "frame/record.h"

namespace drelm {

struct Value {
    enum Type : uint8_t { Null, Integer, Real, Text } type = Null;
    int64_t integer = 0;
    double real = 0;
    const char *text = nullptr;  // not owned: the caller's record outlives the statement
    size_t length = 0;
};

class Sql {
  public:
    static constexpr size_t kMaxValues = 64;

    Sql() = default;
    explicit Sql(const char *text) : text_(text) {}

    // INSERT INTO t(c1, ...) VALUES(?, ...) with every column of the record; `id` is
    // left to SQLite, which gives the row the next key.
    static Sql insert(const Table &table, const void *record);
    // UPDATE t SET c=?, ... from the record's fields; add the key conditions with where().
    static Sql update(const Table &table, Span<Column> set, const void *record);
    static Sql selectAll(const Table &table);
    static Sql deleteFrom(const Table &table);

    // Conditions: the first is introduced with WHERE, every later one with AND.
    // Adds the condition of every rule whose field is set in the filter record.
    Sql &where(const Filter &rules, const void *filter, bool switchOn = true);
    Sql &where(const char *column, Op op, int64_t value);
    Sql &where(const char *column, Op op, int32_t value) {
        return where(column, op, static_cast<int64_t>(value));
    }
    Sql &where(const char *column, Op op, const char *text);
    Sql &where(const Rule &rule, const void *record);

    Sql &text(const char *text);
    Sql &identifier(const char *name);  // "name", with inner quotes doubled
    Sql &param(int64_t value);          // ? bound to an integer
    Sql &param(int32_t value) { return param(static_cast<int64_t>(value)); }
    Sql &param(const char *text);                         // ? bound to text (null: NULL)
    Sql &param(const Column &field, const void *record);  // ? bound to a record field

    bool hasCondition() const { return conditions_ > 0; }
    // A statement with a caller-chosen name is run once rather than kept prepared.
    Sql &once() {
        once_ = true;
        return *this;
    }
    bool isOnce() const { return once_; }
    // False when the statement needed more values than it can hold; it is then refused.
    bool valid() const { return valid_; }

    const std::string &str() const { return text_; }
    size_t valueCount() const { return count_; }
    const Value &value(size_t i) const { return values_[i]; }

  private:
    Value &push();      // a ? and its value
    Value &bindOnly();  // a value for a ? already in the text
    Sql &bindField(const Column &field, const void *record);
    void condition(const char *column, Op op);

    std::string text_;
    Value values_[kMaxValues];
    size_t count_ = 0;
    int conditions_ = 0;
    bool once_ = false;
    bool valid_ = true;
};

}  // namespace drelm
