// Deriving a family's fixed statement texts from its rows.
#include "frame/table.h"

#include <cassert>

namespace drelm {

namespace {

// Appends the names of the rows that pass `take`, each followed by `suffix` and
// separated by `separator`; gives how many there were. `conditions`: the names are
// compared, and a coarse key after the first is written +name (FieldBinding::coarse).
template <class Take>
size_t appendNames(std::string &text, Span<FieldBinding> columns, Take &&take, const char *suffix,
                   const char *separator, bool conditions = false) {
    size_t count = 0;
    for (const FieldBinding &column : columns) {
        if (!take(column)) continue;
        // The count is tested before it grows, so the first name gets neither a separator nor a
        // `+`. SQLite does not use a term written +name for an index, which leaves the first key
        // free to pick one.
        if (count++) {
            text += separator;
            if (conditions && column.coarse) text += '+';
        }
        text += column.name;
        text += suffix;
    }
    return count;
}

}  // namespace

// The name and the rows are kept as pointers, not copied, so both must outlive the table.
Table::Table(const char *name, size_t recordSize, Span<FieldBinding> columns,
             EmptyFilter emptyDelete, Order copyOrder)
    : name_(name),
      recordSize_(recordSize),
      columns_(columns),
      emptyDelete_(emptyDelete),
      copyOrder_(copyOrder) {
    for (const FieldBinding &column : columns) {
        assert(column.offset + column.size <= recordSize && "a row outside its record");
        // Only a row with a column of its own is inserted, read back or set.
        assert((column.written() || (column.sets == 0 && column.keys == 0)) &&
               "a filter-only row that an insert or an update would write");
        (void)column;
    }

    std::string names;
    const size_t written = appendNames(
        names, columns, [](const FieldBinding &c) { return c.written(); }, "", ",");
    assert(written > 0 && "a table without a written row");
    std::string marks;
    // Two written rows make ",?,?": the plain insert drops the leading comma for VALUES(?,?), and
    // the keyed one puts the id's mark before it for VALUES(?,?,?).
    for (size_t i = 0; i < written; ++i) marks += ",?";
    insert_ =
        std::string("INSERT INTO ") + name + "(" + names + ") VALUES(" + marks.substr(1) + ")";
    insertKeyed_ = std::string("INSERT INTO ") + name + "(id," + names + ") VALUES(?" + marks + ")";

    select_ = "SELECT ";
    readCount_ = appendNames(
        select_, columns, [](const FieldBinding &c) { return c.read(); }, "", ",");
    // Built before select_ gets its FROM, while the text still ends in the column list.
    selectWithId_ = select_ + ",id FROM " + name;
    select_ += std::string(" FROM ") + name;
    count_ = std::string("SELECT COUNT(*) FROM ") + name;
    delete_ = std::string("DELETE FROM ") + name;
    ids_ = std::string("SELECT id FROM ") + name;
    maxId_ = std::string("SELECT max(id) FROM ") + name;

    // A row that no form sets still gets an empty entry, so that a row's index in columns_ is also
    // its index here.
    for (const FieldBinding &column : columns)
        setColumns_.push_back(column.sets
                                  ? std::string("UPDATE ") + name + " SET " + column.name + "=?"
                                  : std::string());

    for (size_t b = 0; b < kForms; ++b) {
        const Forms form = static_cast<Forms>(1u << b);
        // The key text is kept even for a form that sets nothing, since lookups use it alone.
        keyCounts_[b] = appendNames(
            keys_[b], columns, [&](const FieldBinding &c) { return (c.keys & form) != 0; }, "=?",
            " AND ", true);
        std::string set;
        setCounts_[b] = appendNames(
            set, columns, [&](const FieldBinding &c) { return (c.sets & form) != 0; }, "=?", ",");
        if (setCounts_[b] == 0) continue;
        // The set values are bound before the keys: in "SET a=?,b=? WHERE k=?" the key is
        // parameter 3. A form without keys updates the whole table.
        updates_[b] = std::string("UPDATE ") + name + " SET " + set;
        if (keyCounts_[b]) updates_[b] += " WHERE " + keys_[b];
    }
}

size_t Table::bit(Forms form) {
    // Clearing the lowest set bit leaves zero only for a single form: 4 & 3 is 0 and gives index
    // 2, while 6 & 5 is 4 and is refused.
    assert(form != 0 && (form & (form - 1)) == 0 && "one form at a time");
    size_t b = 0;
    while (!(form & (1u << b))) ++b;
    return b;
}

const std::string &Table::setColumnText(const FieldBinding &column) const {
    // The row is known by its address, so `column` must refer into this table's own array, not to
    // a copy.
    const size_t row = static_cast<size_t>(&column - columns_.data);
    assert(row < columns_.size && !setColumns_[row].empty() && "a row this table sets");
    return setColumns_[row];
}

const FieldBinding &Table::setBy(Forms form, size_t n) const {
    assert(n < setCount(form) && "the form sets fewer columns");
    // n counts down only on rows the form sets: with n = 1 the first such row lowers it to 0 and
    // the second is returned.
    for (const FieldBinding &column : columns_)
        if ((column.sets & form) && n-- == 0) return column;
    return columns_.data[0];
}

}  // namespace drelm
