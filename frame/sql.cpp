// Building statement text and its bound values.
#include "frame/sql.h"

#include <cassert>
#include <cstring>
#include <new>

namespace drelm {

namespace {

// The comparison of each Op, in the order of its enumerators.
constexpr const char *kOpText[] = {"=", "<>", ">", "<", ">=", "<="};
// Relies on Le staying the last enumerator. It catches a missing text, not two texts in the wrong
// order.
static_assert(sizeof kOpText / sizeof kOpText[0] == static_cast<size_t>(Op::Le) + 1,
              "one text per comparison");

const char *opText(Op op) {
    return kOpText[static_cast<size_t>(op)];
}

// Whether every Bound row of a filter is set, so that its range takes part.
bool boundsSet(Span<FieldBinding> columns, Filter filter, const void *record) {
    // One unset bound is enough to answer false, so a half-filled range adds no condition at all.
    // Rows with other tests are not looked at.
    for (const FieldBinding &column : columns)
        if (column.condition(filter).test == Test::Bound &&
            !fieldIsSet(column, Test::Bound, record))
            return false;
    return true;
}

// The words of a shape: the derived text a statement starts from, then one word per
// piece (a filter adds a second, the rows that took part), the kind in the low byte.
enum Word : uint64_t {
    kInsert = 1,
    kSelect,
    kSelectWithId,
    kCount,
    kDelete,
    kIds,
    kMaxId,
    kUpdate,     // and the form
    kSetColumn,  // and the row
    kFilter,     // and the filter and whether optional conditions are included
    kKey,        // and the key's forms
    kId,         // and the comparison
    kIdBetween,
    kOrderById,  // and the direction
    kLimit,
    kOffset,
};

// The data sits above the kind's byte, so pieces of different kinds never give the same word:
// word(kOrderById) is 14 and word(kOrderById, 1) is 14 + 256 = 270.
constexpr uint64_t word(Word kind, uint64_t data = 0) {
    return kind | data << 8;
}

}  // namespace

Arg::Arg(int64_t integer) {
    value_.type = Value::Integer;
    value_.integer = integer;
}

// Keeps the pointer and not a copy, so the text must stay in place until the statement has run or
// ownTexts() has copied it.
Arg::Arg(const char *text) {
    if (!text) return;  // NULL
    value_.type = Value::Text;
    value_.text = text;
    value_.length = std::strlen(text);
}

std::string &Sql::own() {
    assert(!keyed_ && "an insert keeps its derived texts");
    if (fixed_) {
        text_ = *fixed_;
        fixed_ = nullptr;
    }
    return text_;
}

// Works in two passes: the first sums the lengths so that the store is sized once, the second
// copies and repoints. Growing the store in between could move it and leave earlier values
// pointing at freed memory.
bool Sql::ownTexts(std::string &store) {
    size_t total = 0;
    for (size_t i = 0; i < count_; ++i)
        if (values_[i].type == Value::Text && values_[i].text) total += values_[i].length;
    try {
        store.assign(total, '\0');
    } catch (const std::bad_alloc &) {
        // No value has been repointed yet, so the statement still refers to its original texts.
        return false;
    }
    size_t at = 0;
    for (size_t i = 0; i < count_; ++i) {
        Value &v = values_[i];
        if (v.type != Value::Text || !v.text) continue;
        if (v.length) std::memcpy(&store[at], v.text, v.length);
        // Texts lie end to end without a NUL between them, so only the length marks an end: "ab"
        // and "cde" are stored as "abcde", at 0 and 2. An empty text still gets a non-null
        // pointer.
        v.text = store.data() + at;
        at += v.length;
    }
    return true;
}

Value &Sql::push() {
    own() += '?';
    return bindOnly();
}

// Adds no text, so the caller must make one call for each ? and in the order the marks stand. A
// slot is reset to NULL as it is taken, since slots start uninitialised.
Value &Sql::bindOnly() {
    if (count_ == kMaxValues) {
        // The statement is refused as a whole, so the last slot can take the excess.
        valid_ = false;
        return values_[kMaxValues - 1];
    }
    return values_[count_++] = Value{};
}

// Free text is not recorded in the shape. Keeping the shape would let statements with different
// texts pass for the same one.
Sql &Sql::text(const char *text) {
    shape_.drop();
    own() += text;
    return *this;
}

Sql &Sql::identifier(const char *name) {
    shape_.drop();
    std::string &text = own();
    text += '"';
    // Doubling inner quotes keeps the whole name one identifier: a"b is written as "a""b".
    for (const char *p = name; *p; ++p) {
        if (*p == '"') text += '"';
        text += *p;
    }
    text += '"';
    return *this;
}

Sql &Sql::table(const char *name) {
    const size_t start = str().size();
    identifier(name);
    named_.assign(str(), start, std::string::npos);
    return *this;
}

Sql &Sql::newRowKey() {
    keySlot_ = static_cast<int>(count_);
    push() = Value{};
    return *this;
}

Sql &Sql::param(int64_t value) {
    shape_.drop();
    addParam(value);
    return *this;
}

Sql &Sql::param(const char *text) {
    shape_.drop();
    push() = Arg(text).value();
    return *this;
}

Sql &Sql::param(const FieldBinding &field, const void *record) {
    shape_.drop();
    addParam(field, record);
    return *this;
}

// Leaves the shape alone, so a builder that calls this must add its own word for the piece. The
// public param() drops the shape instead.
void Sql::addParam(int64_t value) {
    push() = Arg(value).value();
}

void Sql::addParam(const FieldBinding &field, const void *record) {
    own() += '?';
    bindField(field, record);
}

// Finds the field by its byte offset and copies numbers out with memcpy, which needs no alignment.
// A text is bound by pointer into the record.
Sql &Sql::bindField(const FieldBinding &field, const void *record) {
    const char *at = static_cast<const char *>(record) + field.offset;
    Value &v = bindOnly();
    switch (field.kind) {
        case Kind::Int32: {
            int32_t value;
            std::memcpy(&value, at, sizeof value);
            v.type = Value::Integer;
            v.integer = value;
            break;
        }
        case Kind::Int8: {
            int8_t value;  // a small signed number, bound sign-extended
            std::memcpy(&value, at, sizeof value);
            v.type = Value::Integer;
            v.integer = value;
            break;
        }
        case Kind::Score: {
            float value;
            std::memcpy(&value, at, sizeof value);
            v.type = Value::Real;
            v.real = scoreValue(value);
            break;
        }
        case Kind::Text:
            // A field the caller filled to the last byte without a NUL ends at its size.
            v.type = Value::Text;
            v.text = at;
            v.length = strnlen(at, field.size);
            break;
    }
    return *this;
}

// Writes one WHERE or AND however many conditions follow; the caller's text joins them to each
// other. The count must be at least 1, or the keyword would stand with nothing behind it.
std::string &Sql::nextCondition(size_t count) {
    std::string &text = own();
    text += conditions_ ? " AND " : " WHERE ";
    conditions_ += count;
    return text;
}

void Sql::condition(const char *column, Op op, bool coarse) {
    const bool behind = conditions_ > 0;
    std::string &text = nextCondition(1);
    // In SQLite a unary + leaves the value as it is but stops the column's index from being used.
    // The shape needs no word for it, since the pieces recorded earlier already tell whether a
    // condition came before.
    if (coarse && behind) text += '+';
    text += column;
    text += opText(op);
}

Sql Sql::insert(const Table &table, const void *record) {
    Sql sql(table, table.insertText(), word(kInsert));
    sql.keyed_ = &table.insertKeyedText();
    sql.keySlot_ = 0;  // the keyed text's first value, id, which the first run leaves out
    sql.bindOnly() = Value{};
    sql.newRow_ = NewRow::KeyChosen;
    for (const FieldBinding &column : table.columns())
        if (column.written()) sql.bindField(column, record);
    return sql;
}

Sql Sql::select(const Table &table) {
    return Sql(table, table.selectText(), word(kSelect));
}

Sql Sql::selectWithId(const Table &table) {
    return Sql(table, table.selectWithIdText(), word(kSelectWithId));
}

Sql Sql::count(const Table &table) {
    return Sql(table, table.countText(), word(kCount));
}

Sql Sql::deleteFrom(const Table &table) {
    return Sql(table, table.deleteText(), word(kDelete));
}

Sql Sql::selectIds(const Table &table) {
    return Sql(table, table.idsText(), word(kIds));
}

Sql Sql::selectMaxId(const Table &table) {
    return Sql(table, table.maxIdText(), word(kMaxId));
}

// Values go in as the marks stand in an UPDATE: the SET columns first, then the keys of its WHERE.
Sql Sql::update(const Table &table, Forms form, const void *record,
                std::initializer_list<Arg> keys) {
    assert(!table.updateText(form).empty() && "a form that sets no column");
    assert(keys.size() == table.keyCount(form) && "one value for each key column");
    Sql sql(table, table.updateText(form), word(kUpdate, form));
    for (const FieldBinding &column : table.columns())
        if (column.sets & form) sql.bindField(column, record);
    for (const Arg &key : keys) sql.bind(key.value());
    // The derived text already contains its key conditions. Counting them here makes a later
    // condition start with AND and not with a second WHERE.
    sql.conditions_ = keys.size();
    return sql;
}

Sql Sql::updateByOwnKey(const Table &table, Forms form, const void *record) {
    assert(!table.updateText(form).empty() && "a form that sets no column");
    Sql sql(table, table.updateText(form), word(kUpdate, form));
    for (const FieldBinding &column : table.columns())
        if (column.sets & form) sql.bindField(column, record);
    // A second pass over the columns, because a key column may come before a set column in the
    // table while its ? comes after.
    for (const FieldBinding &column : table.columns())
        if (column.keys & form) sql.bindField(column, record);
    sql.conditions_ = table.keyCount(form);
    return sql;
}

Sql Sql::setColumn(const Table &table, const FieldBinding &column, Arg value) {
    Sql sql(table, table.setColumnText(column),
            word(kSetColumn, static_cast<uint64_t>(&column - table.columns().data)));
    sql.bind(value.value());
    return sql;
}

// Adds a condition for each field that takes part, and none when no field is set: a delete built
// this way then covers the whole table. hasCondition() tells the two cases apart.
Sql &Sql::where(Filter filter, const void *record, Optional optional) {
    assert(table_ && "a filter needs its table's description");
    const Span<FieldBinding> columns = table_->columns();
    if (columns.size > 64) shape_.drop();  // more rows than a word has bits
    uint64_t taking = 0;                   // the rows that took part
    int bounds = -1;  // whether the filter's range takes part, once a Bound is met
    for (const FieldBinding &column : columns) {
        const Condition &c = column.condition(filter);
        if (c.test == Test::Never) continue;
        if (c.optional && optional == Optional::Omitted) continue;
        if (c.test == Test::Bound) {
            // Worked out at the first Bound row and reused for the others, so both ends of a range
            // are taken or left together.
            if (bounds < 0) bounds = boundsSet(columns, filter, record) ? 1 : 0;
            if (!bounds) continue;
        } else if (!fieldIsSet(column, c.test, record)) {
            continue;
        }
        condition(column.name, c.op, column.coarse);
        // Here the field only decides whether the condition takes part; the column is compared
        // with 0, not with the field's value.
        if (c.test == Test::AgainstZero)
            addParam(int64_t(0));
        else
            addParam(column, record);
        // Rows 0 and 3 taking part give 1 + 8 = 9. The mask keeps the shift defined past 64
        // columns, where the shape is already dropped.
        taking |= uint64_t(1) << ((&column - columns.data) & 63);
    }
    shape_.add(word(kFilter, static_cast<uint64_t>(filter) << 1 |
                                 static_cast<uint64_t>(optional == Optional::Included)));
    // The same filter gives different texts depending on which fields are set, so this word is
    // needed to tell them apart.
    shape_.add(taking);
    return *this;
}

Sql &Sql::whereKey(Forms key, std::initializer_list<Arg> values) {
    assert(table_ && "a key needs its table's description");
    assert(values.size() == table_->keyCount(key) && "one value for each key column");
    // All key columns go in as one derived piece, and the values must follow its order.
    nextCondition(values.size()) += table_->keyText(key);
    for (const Arg &value : values) bind(value.value());
    shape_.add(word(kKey, key));
    return *this;
}

Sql &Sql::whereKeyFromRecord(Forms key, const void *record) {
    assert(table_ && "a key needs its table's description");
    assert(table_->keyCount(key) > 0 && "a key without columns");
    nextCondition(table_->keyCount(key)) += table_->keyText(key);
    for (const FieldBinding &column : table_->columns())
        if (column.keys & key) bindField(column, record);
    // Sharing the word lets both ways of giving a key reuse one prepared statement.
    shape_.add(word(kKey, key));  // the same text as whereKey's
    return *this;
}

Sql &Sql::whereId(Op op, int64_t value) {
    condition("id", op);
    // Noted before the value is added, when count_ is still the index it will get: 0 for a delete
    // with no earlier condition. Other comparisons do not name a single row.
    if (op == Op::Eq) rowKeyParam_ = static_cast<int>(count_);
    addParam(value);
    shape_.add(word(kId, static_cast<uint64_t>(op)));
    return *this;
}

Sql &Sql::whereIdBetween(int64_t first, int64_t last) {
    // Counts as one condition, since the AND inside belongs to BETWEEN. With first above last it
    // matches no row.
    nextCondition(1) += "id BETWEEN ";
    addParam(first);
    own() += " AND ";
    addParam(last);
    shape_.add(word(kIdBetween));
    return *this;
}

// The column name is written as it stands and only the value is bound. An equality on exactly "id"
// is noted as the row key, as in whereId().
Sql &Sql::where(const char *column, Op op, int64_t value) {
    shape_.drop();
    condition(column, op);
    if (op == Op::Eq && std::strcmp(column, "id") == 0) rowKeyParam_ = static_cast<int>(count_);
    return param(value);
}

Sql &Sql::where(const char *column, Op op, const char *text) {
    shape_.drop();
    condition(column, op);
    return param(text);
}

Sql &Sql::orderById() {
    own() += " ORDER BY id";
    shape_.add(word(kOrderById));
    return *this;
}

Sql &Sql::orderByIdDescending() {
    own() += " ORDER BY id DESC";
    // The direction is part of the text, so it must be in the word too.
    shape_.add(word(kOrderById, 1));
    return *this;
}

Sql &Sql::limit(int64_t rows) {
    own() += " LIMIT ";
    // The number is bound, so pages of different sizes share one text and one shape.
    addParam(rows);
    shape_.add(word(kLimit));
    return *this;
}

Sql &Sql::offset(int64_t rows) {
    own() += " OFFSET ";
    addParam(rows);
    shape_.add(word(kOffset));
    return *this;
}

Sql &Sql::page(int64_t number, int64_t rows) {
    // Page 3 of 20 rows becomes LIMIT 20 OFFSET 40, and page 1 has offset 0. The order matters, as
    // SQLite accepts OFFSET only after LIMIT.
    return limit(rows).offset((number - 1) * rows);
}

}  // namespace drelm
