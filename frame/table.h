// A table family described once: the table's name, the caller's record, the rows of
// its description (frame/record.h) and the rules its standard operations follow. The
// fixed part of every statement of the family (the insert, the select list, the count,
// the delete, each update form and each key) is derived from the rows once, when the
// library is loaded, and kept here; operations copy or extend these texts and never
// write a column list of their own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "frame/record.h"

namespace drelm {

// A view of a constant array.
template <class T>
struct Span {
    const T *data = nullptr;
    size_t size = 0;
    constexpr Span() = default;
    template <size_t N>
    constexpr Span(const T (&array)[N]) : data(array), size(N) {}
    constexpr const T *begin() const { return data; }
    constexpr const T *end() const { return data + size; }
};

// What a delete does when its filter sets no field.
enum class EmptyFilter { DeletesAll, DeletesNothing };

// How the copying call of a count-then-copy selection hands back the cached rows.
enum class Order { Forward, Reverse };  // Reverse: the last cached row into record 0

class Table {
  public:
    static constexpr size_t kForms = sizeof(Forms) * 8;

    Table(const char *name, size_t recordSize, Span<FieldBinding> columns, EmptyFilter emptyDelete,
          Order copyOrder);
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    const char *name() const { return name_; }
    size_t recordSize() const { return recordSize_; }
    Span<FieldBinding> columns() const { return columns_; }
    EmptyFilter emptyDelete() const { return emptyDelete_; }
    Order copyOrder() const { return copyOrder_; }

    // INSERT INTO t(c, ...) VALUES(?, ...) of every written row: SQLite gives the row
    // the next key (Sql::insert).
    const std::string &insertText() const { return insert_; }
    // The same with `id` first, bound to the key the row got when a rolled-back insert
    // is applied again.
    const std::string &insertKeyedText() const { return insertKeyed_; }
    // SELECT c, ... FROM t of every row that selects read back, in row order.
    const std::string &selectText() const { return select_; }
    // The same with the row key after them, in result column readCount().
    const std::string &selectWithIdText() const { return selectWithId_; }
    size_t readCount() const { return readCount_; }
    const std::string &countText() const { return count_; }    // SELECT COUNT(*) FROM t
    const std::string &deleteText() const { return delete_; }  // DELETE FROM t
    const std::string &idsText() const { return ids_; }        // SELECT id FROM t
    const std::string &maxIdText() const { return maxId_; }    // SELECT max(id) FROM t
    // UPDATE t SET c=?, ... WHERE k=? AND ... of one update form (one bit of Forms).
    const std::string &updateText(Forms form) const { return updates_[bit(form)]; }
    // "k=? AND ..." of the rows a form or lookup names its rows by.
    const std::string &keyText(Forms form) const { return keys_[bit(form)]; }
    size_t keyCount(Forms form) const { return keyCounts_[bit(form)]; }

    // UPDATE t SET c=? of one row that some form sets.
    const std::string &setColumnText(const FieldBinding &column) const;
    // How many rows a form sets, and the n-th of them (from 0, in row order).
    size_t setCount(Forms form) const { return setCounts_[bit(form)]; }
    const FieldBinding &setBy(Forms form, size_t n) const;

  private:
    static size_t bit(Forms form);

    const char *name_;
    size_t recordSize_;
    Span<FieldBinding> columns_;
    EmptyFilter emptyDelete_;
    Order copyOrder_;
    std::string insert_, insertKeyed_, select_, selectWithId_, count_, delete_, ids_, maxId_;
    size_t readCount_ = 0;
    std::string updates_[kForms];
    std::vector<std::string> setColumns_;  // by row, for the rows a form sets
    std::string keys_[kForms];
    size_t keyCounts_[kForms] = {};
    size_t setCounts_[kForms] = {};
};

// The description of a family's table: its record type, name and rows, and what its
// delete with an empty filter and its copying call do.
template <class Record, size_t N>
Table describeTable(const char *name, const FieldBinding (&columns)[N],
                    EmptyFilter emptyDelete = EmptyFilter::DeletesAll,
                    Order copyOrder = Order::Forward) {
    return Table(name, sizeof(Record), Span<FieldBinding>(columns), emptyDelete, copyOrder);
}

}  // namespace drelm
