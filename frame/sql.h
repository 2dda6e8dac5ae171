// One statement: its text and the values bound to its parameters. Every value that
// comes from a caller is bound, never written into the text; a caller-given table name
// is written as a quoted identifier.
//
// The statements of a described table start from the texts its Table derived once
// (insert, select, count, delete, update forms) and grow by the builders below:
// conditions from a filter record, from a key, or on the row key `id`, then ordering,
// limits and pages. Every condition goes through one place, so the first is introduced
// with WHERE and every later one with AND, whatever added them.
#pragma once

#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "frame/table.h"

namespace drelm {

// A value bound to a parameter. Without member initialisers, so that a statement's
// array of value slots costs nothing until a slot is used; `Value{}` is a NULL.
struct Value {
    enum Type : uint8_t { Null, Integer, Real, Text } type;
    int64_t integer;
    double real;
    const char *text;  // not owned: the caller's record outlives the statement
    size_t length;
};

// A caller's value for a key column or a single column: an integer, or a text (a null
// text binds as NULL, which equals nothing).
class Arg {
  public:
    Arg(int32_t integer) : Arg(static_cast<int64_t>(integer)) {}
    Arg(int64_t integer);
    Arg(const char *text);
    const Value &value() const { return value_; }

  private:
    Value value_{};
};

// What a statement of a described table is made of: the table, the derived text it
// started from and each piece the builders added (which filter, with which of its
// rows taking part; which key; the clauses after the conditions). The text follows
// from these alone, so two statements of equal shape have equal texts, and the
// connection finds the prepared statement by its shape without reading the text.
// A statement with a piece of caller text, or with more pieces than the shape holds,
// has no shape and is found by its text.
class Shape {
  public:
    static constexpr size_t kWords = 8;

    bool keyed() const { return table_ != nullptr; }
    size_t hash() const;
    bool operator==(const Shape &other) const;

  private:
    friend class Sql;
    void start(const Table &table, uint64_t base);
    void add(uint64_t word);
    void drop() { table_ = nullptr; }

    const Table *table_ = nullptr;  // null: no shape
    uint64_t words_[kWords] = {};   // only the first length_ count
    size_t length_ = 0;
};

struct ShapeHash {
    size_t operator()(const Shape &shape) const { return shape.hash(); }
};

class Sql {
  public:
    static constexpr size_t kMaxValues = 64;

    Sql() = default;
    explicit Sql(const char *text) : text_(text) {}
    // A copy takes the values in use, not every slot.
    Sql(const Sql &other) { *this = other; }
    Sql &operator=(const Sql &other) {
        if (this == &other) return *this;
        table_ = other.table_;
        shape_ = other.shape_;
        fixed_ = other.fixed_;
        keyed_ = other.keyed_;
        text_ = other.text_;
        for (size_t i = 0; i < other.count_; ++i) values_[i] = other.values_[i];
        count_ = other.count_;
        conditions_ = other.conditions_;
        once_ = other.once_;
        valid_ = other.valid_;
        newRow_ = other.newRow_;
        rowKeyParam_ = other.rowKeyParam_;
        keySlot_ = other.keySlot_;
        named_ = other.named_;
        return *this;
    }

    // The statements of a described table, from the texts it derived.
    static Sql insert(const Table &table, const void *record);  // every written field
    static Sql select(const Table &table);                      // the columns selects read
    static Sql selectWithId(const Table &table);                // and the row key after them
    static Sql count(const Table &table);
    static Sql deleteFrom(const Table &table);
    static Sql selectIds(const Table &table);    // the row keys, in column 0
    static Sql selectMaxId(const Table &table);  // one row: the largest key, NULL when empty
    // One update form: its columns from the record, on the rows whose key columns (in
    // row order) equal `keys`.
    static Sql update(const Table &table, Forms form, const void *record,
                      std::initializer_list<Arg> keys);
    // The same, with the key columns' values taken from the record's own fields.
    static Sql updateByOwnKey(const Table &table, Forms form, const void *record);
    // UPDATE t SET column=? with one value, for a row of the table that a form sets;
    // add the rows' conditions.
    static Sql setColumn(const Table &table, const FieldBinding &column, Arg value);

    // Conditions.
    // The condition of every row of the filter whose field is set in the filter record.
    Sql &where(Filter filter, const void *record, Optional optional = Optional::Included);
    // Key columns equal to the values, given in row order.
    Sql &whereKey(Forms key, std::initializer_list<Arg> values);
    // Key columns equal to the record's own fields.
    Sql &whereKeyFromRecord(Forms key, const void *record);
    Sql &whereId(Op op, int64_t value);
    Sql &whereIdBetween(int64_t first, int64_t last);  // both included
    // A column of a caller-named table compared with a value.
    Sql &where(const char *column, Op op, int64_t value);
    Sql &where(const char *column, Op op, int32_t value) {
        return where(column, op, static_cast<int64_t>(value));
    }
    Sql &where(const char *column, Op op, const char *text);

    // Clauses after the conditions.
    Sql &orderById();
    Sql &orderByIdDescending();  // the last row key first
    Sql &limit(int64_t rows);
    Sql &offset(int64_t rows);  // after a limit
    // Page `number` (from 1) of `rows` rows; computed in 64 bits, so that a huge
    // number gives an empty page rather than an overflowed offset.
    Sql &page(int64_t number, int64_t rows);

    // Pieces, for the statements on caller-named tables.
    Sql &text(const char *text);
    Sql &identifier(const char *name);  // "name", with inner quotes doubled
    // The caller-named table the statement is on, written as identifier() writes it and
    // kept as the statement's table (tableName()).
    Sql &table(const char *name);
    // A ? for the row key of the row an insert adds, bound NULL so that SQLite chooses
    // the key; applied again after a rollback, the write binds the key the row got.
    Sql &newRowKey();
    Sql &param(int64_t value);  // ? bound to an integer
    Sql &param(int32_t value) { return param(static_cast<int64_t>(value)); }
    Sql &param(const char *text);                               // ? bound to text (null: NULL)
    Sql &param(const FieldBinding &field, const void *record);  // ? bound to a record field

    bool hasCondition() const { return conditions_ > 0; }
    // What a write does to row keys, which a replay after a rollback needs to know:
    // whether it inserts one row, and who chooses that row's key.
    enum class NewRow : uint8_t { None, KeyChosen, KeyGiven };
    // Marks a statement that inserts one row, its key chosen by SQLite (the statement
    // has its newRowKey()) or given in its values. Sql::insert marks its own.
    Sql &insertsRow(NewRow newRow) {
        assert((newRow != NewRow::KeyChosen || keySlot_ >= 0) && "a chosen key needs its slot");
        newRow_ = newRow;
        return *this;
    }
    NewRow newRow() const { return newRow_; }
    // The value that names the rows by their row key (a condition id=?), or -1.
    int rowKeyParam() const { return rowKeyParam_; }
    // The value bound NULL for the key of the row an insert adds (newRowKey), or -1.
    int keySlot() const { return keySlot_; }
    // The table the statement is on as its text names it: the described table's name,
    // or the caller-named table()'s identifier; empty when it names neither.
    const char *tableName() const { return table_ ? table_->name() : named_.c_str(); }
    // A statement with a caller-chosen name is run once rather than kept prepared.
    Sql &once() {
        once_ = true;
        return *this;
    }
    bool isOnce() const { return once_; }
    // False when the statement needed more values than it can hold; it is then refused.
    bool valid() const { return valid_; }

    // Copies the texts its values point to into `store` and points them there, so that
    // the statement can be kept after the records it was built from are gone (while
    // `store` stays as it is). False when memory runs out.
    bool ownTexts(std::string &store);

    const std::string &str() const { return fixed_ ? *fixed_ : text_; }
    // The text a write is applied again with, the row key it got bound in keySlot():
    // an insert's text with `id` among its columns, whose first run leaves the key to
    // SQLite without binding it (runValues()); str() itself for any other statement.
    const std::string &replayText() const { return keyed_ ? *keyed_ : str(); }
    // The values of str(), from runValues() on: a write applied again binds them all.
    size_t runValues() const { return keyed_ ? 1 : 0; }
    // replayText() when it is one of its table's derived texts, which every statement of
    // that text shares; null for a text the statement made its own.
    const std::string *fixedReplayText() const { return keyed_ ? keyed_ : fixed_; }
    // Null for a statement found by its text.
    const Shape *shape() const { return shape_.keyed() ? &shape_ : nullptr; }
    size_t valueCount() const { return count_; }
    const Value &value(size_t i) const { return values_[i]; }

  private:
    // A statement that starts as one of its table's derived texts, `base` naming which.
    Sql(const Table &table, const std::string &text, uint64_t base)
        : table_(&table), fixed_(&text) {
        shape_.start(table, base);
    }

    std::string &own();  // the text, made this statement's own before it grows
    Value &push();       // a ? and its value
    // A ? bound to a value or a record field, for the builders that keep the shape.
    void addParam(int64_t value);
    void addParam(const FieldBinding &field, const void *record);
    Value &bindOnly();  // a value for a ? already in the text
    void bind(const Value &value) { bindOnly() = value; }
    Sql &bindField(const FieldBinding &field, const void *record);
    // The WHERE or AND before the next `count` conditions, which the caller writes.
    std::string &nextCondition(size_t count);
    // `coarse`: the column's index names many rows a value (FieldBinding::coarseKey), and
    // behind another condition its index is kept out of the plan.
    void condition(const char *column, Op op, bool coarse = false);

    const Table *table_ = nullptr;  // the described table, if any
    Shape shape_;
    const std::string *fixed_ = nullptr;  // the derived text, until the statement grows
    const std::string *keyed_ = nullptr;  // an insert's text with the key, for replays
    std::string text_;
    Value values_[kMaxValues];  // only the first count_ are set
    size_t count_ = 0;
    size_t conditions_ = 0;
    bool once_ = false;
    bool valid_ = true;
    NewRow newRow_ = NewRow::None;
    int rowKeyParam_ = -1;
    int keySlot_ = -1;
    std::string named_;  // a caller-named table's identifier
};

}  // namespace drelm
