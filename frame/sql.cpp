// Building statement text and its bound values.
#include "frame/sql.h"

#include <cassert>
#include <cstring>

namespace drelm {

namespace {

// The comparison of each Op, in the order of its enumerators.
constexpr const char *kOpText[] = {"=", "<>", ">", "<", ">=", "<="};
static_assert(sizeof kOpText / sizeof kOpText[0] == static_cast<size_t>(Op::Le) + 1,
              "one text per comparison");

const char *opText(Op op) {
    return kOpText[static_cast<size_t>(op)];
}

// Whether every Bound row of a filter is set, so that its range takes part.
bool boundsSet(Span<Column> columns, Filter filter, const void *record) {
    for (const Column &column : columns)
        if (column.condition(filter).test == Test::Bound &&
            !fieldIsSet(column, Test::Bound, record))
            return false;
    return true;
}

}  // namespace

Arg::Arg(int64_t integer) {
    value_.type = Value::Integer;
    value_.integer = integer;
}

Arg::Arg(const char *text) {
    if (!text) return;  // NULL
    value_.type = Value::Text;
    value_.text = text;
    value_.length = std::strlen(text);
}

std::string &Sql::own() {
    if (fixed_) {
        text_ = *fixed_;
        fixed_ = nullptr;
    }
    return text_;
}

Value &Sql::push() {
    own() += '?';
    return bindOnly();
}

Value &Sql::bindOnly() {
    if (count_ == kMaxValues) {
        // The statement is refused as a whole, so the last slot can take the excess.
        valid_ = false;
        return values_[kMaxValues - 1];
    }
    return values_[count_++] = Value{};
}

Sql &Sql::text(const char *text) {
    own() += text;
    return *this;
}

Sql &Sql::identifier(const char *name) {
    std::string &text = own();
    text += '"';
    for (const char *p = name; *p; ++p) {
        if (*p == '"') text += '"';
        text += *p;
    }
    text += '"';
    return *this;
}

Sql &Sql::param(int64_t value) {
    push() = Arg(value).value();
    return *this;
}

Sql &Sql::param(const char *text) {
    push() = Arg(text).value();
    return *this;
}

Sql &Sql::param(const Column &field, const void *record) {
    own() += '?';
    return bindField(field, record);
}

Sql &Sql::bindField(const Column &field, const void *record) {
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

std::string &Sql::nextCondition(size_t count) {
    std::string &text = own();
    text += conditions_ ? " AND " : " WHERE ";
    conditions_ += count;
    return text;
}

void Sql::condition(const char *column, Op op) {
    std::string &text = nextCondition(1);
    text += column;
    text += opText(op);
}

Sql Sql::insert(const Table &table, const void *record) {
    Sql sql(table, table.insertText());
    for (const Column &column : table.columns())
        if (column.written()) sql.bindField(column, record);
    return sql;
}

Sql Sql::select(const Table &table) {
    return Sql(table, table.selectText());
}

Sql Sql::selectWithId(const Table &table) {
    return Sql(table, table.selectWithIdText());
}

Sql Sql::count(const Table &table) {
    return Sql(table, table.countText());
}

Sql Sql::deleteFrom(const Table &table) {
    return Sql(table, table.deleteText());
}

Sql Sql::selectIds(const Table &table) {
    return Sql(table, table.idsText());
}

Sql Sql::selectMaxId(const Table &table) {
    return Sql(table, table.maxIdText());
}

Sql Sql::update(const Table &table, Forms form, const void *record,
                std::initializer_list<Arg> keys) {
    assert(!table.updateText(form).empty() && "a form that sets no column");
    assert(keys.size() == table.keyCount(form) && "one value for each key column");
    Sql sql(table, table.updateText(form));
    for (const Column &column : table.columns())
        if (column.sets & form) sql.bindField(column, record);
    for (const Arg &key : keys) sql.bind(key.value());
    sql.conditions_ = keys.size();
    return sql;
}

Sql Sql::updateByOwnKey(const Table &table, Forms form, const void *record) {
    assert(!table.updateText(form).empty() && "a form that sets no column");
    Sql sql(table, table.updateText(form));
    for (const Column &column : table.columns())
        if (column.sets & form) sql.bindField(column, record);
    for (const Column &column : table.columns())
        if (column.keys & form) sql.bindField(column, record);
    sql.conditions_ = table.keyCount(form);
    return sql;
}

Sql Sql::setColumn(const Table &table, const Column &column, Arg value) {
    Sql sql(table, table.setColumnText(column));
    sql.bind(value.value());
    return sql;
}

Sql &Sql::where(Filter filter, const void *record, Optional optional) {
    assert(table_ && "a filter needs its table's description");
    const Span<Column> columns = table_->columns();
    int bounds = -1;  // whether the filter's range takes part, once a Bound is met
    for (const Column &column : columns) {
        const Condition &c = column.condition(filter);
        if (c.test == Test::Never) continue;
        if (c.optional && optional == Optional::Omitted) continue;
        if (c.test == Test::Bound) {
            if (bounds < 0) bounds = boundsSet(columns, filter, record) ? 1 : 0;
            if (!bounds) continue;
        } else if (!fieldIsSet(column, c.test, record)) {
            continue;
        }
        condition(column.name, c.op);
        if (c.test == Test::AgainstZero)
            param(int64_t(0));
        else
            param(column, record);
    }
    return *this;
}

Sql &Sql::whereKey(Forms key, std::initializer_list<Arg> values) {
    assert(table_ && "a key needs its table's description");
    assert(values.size() == table_->keyCount(key) && "one value for each key column");
    nextCondition(values.size()) += table_->keyText(key);
    for (const Arg &value : values) bind(value.value());
    return *this;
}

Sql &Sql::whereKeyFromRecord(Forms key, const void *record) {
    assert(table_ && "a key needs its table's description");
    assert(table_->keyCount(key) > 0 && "a key without columns");
    nextCondition(table_->keyCount(key)) += table_->keyText(key);
    for (const Column &column : table_->columns())
        if (column.keys & key) bindField(column, record);
    return *this;
}

Sql &Sql::whereId(Op op, int64_t value) {
    condition("id", op);
    return param(value);
}

Sql &Sql::whereIdBetween(int64_t first, int64_t last) {
    nextCondition(1) += "id BETWEEN ";
    param(first);
    own() += " AND ";
    return param(last);
}

Sql &Sql::where(const char *column, Op op, int64_t value) {
    condition(column, op);
    return param(value);
}

Sql &Sql::where(const char *column, Op op, const char *text) {
    condition(column, op);
    return param(text);
}

Sql &Sql::orderById() {
    own() += " ORDER BY id";
    return *this;
}

Sql &Sql::limit(int64_t rows) {
    own() += " LIMIT ";
    return param(rows);
}

Sql &Sql::offset(int64_t rows) {
    own() += " OFFSET ";
    return param(rows);
}

Sql &Sql::page(int64_t number, int64_t rows) {
    return limit(rows).offset((number - 1) * rows);
}

}  // namespace drelm
