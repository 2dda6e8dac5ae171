// Building statement text and its bound values.
#include "frame/sql.h"

#include <cstring>
#include <functional>
#include <unordered_map>

namespace drelm {

namespace {

const char *opText(Op op) {
    switch (op) {
        case Op::Eq:
            return "=";
        case Op::Ne:
            return "<>";
        case Op::Gt:
            return ">";
        case Op::Lt:
            return "<";
        case Op::Ge:
            return ">=";
        case Op::Le:
            return "<=";
    }
    return "=";
}

}  // namespace

Value &Sql::push() {
    text_ += '?';
    return bindOnly();
}

Value &Sql::bindOnly() {
    if (count_ == kMaxValues) {
        // The statement is refused as a whole, so the last slot can take the excess.
        valid_ = false;
        return values_[kMaxValues - 1];
    }
    return values_[count_++] = Value();
}

Sql &Sql::text(const char *text) {
    text_ += text;
    return *this;
}

Sql &Sql::identifier(const char *name) {
    text_ += '"';
    for (const char *p = name; *p; ++p) {
        if (*p == '"') text_ += '"';
        text_ += *p;
    }
    text_ += '"';
    return *this;
}

Sql &Sql::param(int64_t value) {
    Value &v = push();
    v.type = Value::Integer;
    v.integer = value;
    return *this;
}

Sql &Sql::param(const char *text) {
    Value &v = push();
    if (!text) return *this;  // a missing text binds as NULL, which equals nothing
    v.type = Value::Text;
    v.text = text;
    v.length = std::strlen(text);
    return *this;
}

Sql &Sql::param(const Column &field, const void *record) {
    text_ += '?';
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

void Sql::condition(const char *column, Op op) {
    text_ += conditions_++ ? " AND " : " WHERE ";
    text_ += column;
    text_ += opText(op);
}

Sql &Sql::where(const char *column, Op op, int64_t value) {
    condition(column, op);
    return param(value);
}

Sql &Sql::where(const char *column, Op op, const char *text) {
    condition(column, op);
    return param(text);
}

Sql &Sql::where(const Rule &rule, const void *record) {
    condition(rule.field.name, rule.op);
    return param(rule.field, record);
}

Sql &Sql::where(const Filter &rules, const void *filter, bool switchOn) {
    for (const Span<Rule> &part : rules.parts)
        for (const Rule &rule : part)
            if (ruleApplies(rule, filter, switchOn)) where(rule, filter);
    return *this;
}

namespace {

// The text of an insert or of an update's SET list depends only on the table and the
// columns, which are static descriptions: each thread builds each text once and copies
// it afterwards. Keyed by the kind of statement and the address and length of the
// column list (an update may set exactly the columns an insert writes).
enum class FixedKind { Insert, Update };
struct FixedTextKey {
    FixedKind kind;
    const void *columns;
    size_t count;
    bool operator==(const FixedTextKey &other) const {
        return kind == other.kind && columns == other.columns && count == other.count;
    }
};
struct FixedTextHash {
    size_t operator()(const FixedTextKey &key) const {
        return std::hash<const void *>()(key.columns) ^ (key.count * 0x9E3779B97F4A7C15ull) ^
               static_cast<size_t>(key.kind);
    }
};

template <class Build>
const std::string &fixedText(FixedKind kind, Span<Column> columns, Build &&build) {
    thread_local std::unordered_map<FixedTextKey, std::string, FixedTextHash> texts;
    const FixedTextKey key{kind, columns.data, columns.size};
    auto found = texts.find(key);
    if (found != texts.end()) return found->second;
    std::string text;
    build(text);
    return texts.emplace(key, std::move(text)).first->second;
}

}  // namespace

Sql Sql::insert(const Table &table, const void *record) {
    Sql sql;
    sql.text_ = fixedText(FixedKind::Insert, table.columns, [&](std::string &text) {
        text = std::string("INSERT INTO ") + table.name + "(";
        const char *separator = "";
        for (const Column &column : table.columns) {
            text += separator;
            text += column.name;
            separator = ",";
        }
        text += ") VALUES(";
        separator = "";
        for (size_t i = 0; i < table.columns.size; ++i) {
            text += separator;
            text += '?';
            separator = ",";
        }
        text += ')';
    });
    for (const Column &column : table.columns) sql.bindField(column, record);
    return sql;
}

Sql Sql::update(const Table &table, Span<Column> set, const void *record) {
    Sql sql;
    sql.text_ = fixedText(FixedKind::Update, set, [&](std::string &text) {
        text = std::string("UPDATE ") + table.name + " SET ";
        const char *separator = "";
        for (const Column &column : set) {
            text += separator;
            text += column.name;
            text += "=?";
            separator = ",";
        }
    });
    for (const Column &column : set) sql.bindField(column, record);
    return sql;
}

Sql Sql::selectAll(const Table &table) {
    Sql sql("SELECT * FROM ");
    sql.text_ += table.name;
    return sql;
}

Sql Sql::deleteFrom(const Table &table) {
    Sql sql("DELETE FROM ");
    sql.text_ += table.name;
    return sql;
}

}  // namespace drelm
