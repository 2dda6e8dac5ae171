// Remembering where pages ended, finding where the next one starts, and reading a page.
#include "frame/paging.h"

#include <algorithm>
#include <climits>
#include <new>

#include "frame/engine.h"

namespace drelm {

bool identify(const Sql &listing, std::string &identity) {
    try {
        identity.assign(listing.str());
        for (size_t i = 0; i < listing.valueCount(); ++i) {
            const Value &v = listing.value(i);
            // Each value is its type, then a fixed-size number or the text's length and
            // bytes.
            identity += '\0';
            identity += static_cast<char>(v.type);
            auto append = [&identity](const void *bytes, size_t size) {
                identity.append(static_cast<const char *>(bytes), size);
            };
            switch (v.type) {
                case Value::Null:
                    break;
                case Value::Integer:
                    append(&v.integer, sizeof v.integer);
                    break;
                case Value::Real:
                    append(&v.real, sizeof v.real);
                    break;
                case Value::Text:
                    // The length goes first because the bytes could hold a zero and a type byte,
                    // which would then read as the start of another value.
                    append(&v.length, sizeof v.length);
                    append(v.text, v.length);
                    break;
            }
        }
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool PageMemo::find(const Sql &listing, int64_t number, int64_t rows, Start &start) {
    if (!identify(listing, scratch_)) return false;
    for (Page &page : pages_) {
        // Number 0 marks a free slot, so pages count from 1. The page size must match as well,
        // because the skip is counted in pages of that size.
        if (page.number == 0 || page.rows != rows || page.listing != scratch_) continue;
        if (number > page.number) {
            start.after = page.bounds.last;
            // With page 3 of 20 rows remembered, page 5 starts after the last key of page 3 and
            // skips (5 - 3 - 1) * 20 = 20 rows; page 4 skips none.
            start.skip = (number - page.number - 1) * rows;
        } else if (number == page.number && page.bounds.first > INT64_MIN) {
            // Row keys are integers, so starting after first - 1 takes in first again. The
            // condition keeps the subtraction from overflowing at the smallest key.
            start.after = page.bounds.first - 1;
            start.skip = 0;
        } else {
            return false;  // an earlier page: only OFFSET knows where it starts
        }
        // The state is handed over, not checked here: the caller must compare it with the current
        // one.
        start.state = page.state;
        page.lastUse = ++uses_;
        return true;
    }
    return false;
}

void PageMemo::remember(const Sql &listing, int64_t number, int64_t rows, const Bounds &bounds,
                        const DataState &state) {
    if (bounds.empty || !identify(listing, scratch_)) return;
    Page *slot = &pages_[0];
    for (Page &page : pages_) {
        if (page.number != 0 && page.listing == scratch_) {
            slot = &page;
            break;
        }
        // A free slot has a lastUse of 0, so it is chosen before the least recently used listing
        // is replaced.
        if (page.lastUse < slot->lastUse) slot = &page;
    }
    try {
        slot->listing = scratch_;
    } catch (const std::bad_alloc &) {
        slot->number = 0;
        return;
    }
    slot->number = number;
    slot->rows = rows;
    slot->bounds = bounds;
    slot->state = state;
    slot->lastUse = ++uses_;
}

void PageMemo::clear() {
    for (Page &page : pages_) page = Page();
    uses_ = 0;
}

int readPage(DbConnection &connection, const Table &table, const Sql &listing, const Sql &count,
             int64_t number, int64_t rows, RecordArray &records) {
    PageMemo &memo = connection.pages();
    PageMemo::Bounds bounds;
    PageMemo::Start start;
    if (memo.find(listing, number, rows, start) && start.state == connection.observe()) {
        Sql sql = listing;
        sql.whereId(Op::Gt, start.after).orderById().limit(rows).offset(start.skip);
        const int rc = readRecords(connection, table, sql, records, &bounds);
        if (rc < 0) return rc;
        // The rows read from the remembered key are OFFSET's only when the query saw
        // the file as it was when that page was read.
        const DataState state = connection.observe();
        if (rc == 1 && state == start.state) {
            memo.remember(listing, number, rows, bounds, state);
            return rc;
        }
        records.clear();
        bounds = PageMemo::Bounds();
    }
    // A page in the second half is read from the end: the listing's rows are the
    // count's but for row key 0, and the page starts that many rows before the end.
    // Page 1 is read from the start without counting anything.
    if (number > 1) {
        DataState counted;
        int64_t total = countRows(connection, table, count, counted);
        if (total >= 0) {
            Sql zero = count;
            zero.whereId(Op::Eq, 0);
            const int64_t atZero = countOf(connection, zero);
            total = atZero < 0 || connection.observe() != counted ? -1 : total - atZero;
        }
        const int64_t offset = number - 1 > INT64_MAX / rows ? INT64_MAX : (number - 1) * rows;
        if (total >= 0 && offset >= total) return 1;  // past the end: no rows
        if (total >= 0 && offset >= total - offset) {
            const int64_t take = std::min(rows, total - offset);
            Sql sql = listing;
            sql.orderByIdDescending().limit(take).offset(total - offset - take);
            const int rc = readRecords(connection, table, sql, records, &bounds);
            if (rc < 0) return rc;
            if (rc == 1 && records.count() == take && connection.observe() == counted) {
                records.reverse();
                std::swap(bounds.first, bounds.last);
                memo.remember(listing, number, rows, bounds, counted);
                return rc;
            }
            records.clear();
            bounds = PageMemo::Bounds();
        }
    }
    // Both forms ask for row-key order: without it SQLite may walk an index another
    // program made on the file, and OFFSET would then skip rows in that index's order.
    Sql sql = listing;
    sql.orderById().page(number, rows);
    const int rc = readRecords(connection, table, sql, records, &bounds);
    if (rc == 1) memo.remember(listing, number, rows, bounds, connection.observe());
    return rc;
}

}  // namespace drelm
