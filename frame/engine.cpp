// Copying cached rows into records and keys, and the release of the arrays that the
// returned-array selections allocate: the ten kovi_SQLite_Free...Save functions.
#include "frame/engine.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace drelm {

void copyRow(const DbConnection &connection, const Table &table, int row, void *record) {
    copyFields(table, record, [&](int column) { return connection.cell(row, column); });
}

void copyRows(const DbConnection &connection, const Table &table, void *records, int32_t count) {
    std::memset(records, 0, static_cast<size_t>(count) * table.recordSize());
    const int rows = connection.rows();
    const bool forward = table.copyOrder() == Order::Forward;
    for (int32_t i = 0; i < count && i < rows; ++i)
        copyRow(connection, table, forward ? i + 1 : rows - i,
                static_cast<char *>(records) + i * table.recordSize());
}

void copyKeys(const DbConnection &connection, int32_t *keys, int32_t count, Unfound unfound) {
    if (unfound == Unfound::Zeroed) std::memset(keys, 0, static_cast<size_t>(count) * sizeof *keys);
    const int rows = connection.rows();
    for (int32_t i = 0; i < count && i < rows; ++i)
        keys[i] = cellToInt32(connection.cell(i + 1, 0));
}

int readRecords(DbConnection &connection, const Table &table, const Sql &sql, RecordArray &records,
                PageMemo::Bounds *bounds) {
    bool outOfMemory = false;
    const int key = static_cast<int>(table.readCount());
    const int rc = connection.eachRow(sql, [&](const StatementRow &row) {
        if (records.full()) return true;
        void *record = records.add();
        if (!record) {
            outOfMemory = true;
            return false;
        }
        copyFields(table, record, [&](int column) { return row.cell(column); });
        if (bounds) {
            const Cell id = row.cell(key);
            assert(id.type == Cell::Integer && "a row key that is not an integer");
            bounds->last = id.integer;
            if (bounds->empty) bounds->first = id.integer;
            bounds->empty = false;
        }
        return true;
    });
    return rc < 0 || outOfMemory ? -1 : rc;
}

namespace {

// The integer in column 0 of the one row `sql` gives (a NULL as 0); -1 when the query
// was refused.
int64_t countOf(DbConnection &connection, const Sql &sql) {
    int64_t value = 0;
    const int rc = connection.eachRow(sql, [&](const StatementRow &row) {
        const Cell cell = row.cell(0);
        value = cell.type == Cell::Integer ? cell.integer : 0;
        return true;
    });
    return rc == 1 ? value : -1;
}

}  // namespace

int64_t countRows(DbConnection &connection, const Table &table, const Sql &count,
                  DataState &state) {
    CountMemo &memo = connection.counts();
    CountMemo::Count known;
    if (memo.find(count, known) && known.state == connection.dataState()) {
        // The rows above the key counted to are those this connection inserted since;
        // reading them also tells whether the file is still as it was.
        Sql above = count;
        above.whereId(Op::Gt, known.upTo);
        const int64_t added = countOf(connection, above);
        state = connection.dataState();
        if (added >= 0 && state == known.state) {
            known.rows += added;
            known.upTo = known.newest = std::max(known.upTo, known.newest);
            memo.remember(count, table, known);
            return known.rows;
        }
    }
    const int64_t rows = countOf(connection, count);
    state = connection.dataState();
    if (rows < 0) return -1;
    // The largest key, seen in the same state as the count, is where the rows that
    // this connection inserts next begin.
    const int64_t largest = countOf(connection, Sql::selectMaxId(table));
    if (largest >= 0 && connection.dataState() == state)
        memo.remember(count, table, CountMemo::Count{rows, largest, largest, state});
    return rows;
}

int runKeepingCounts(DbConnection &connection, const Table &table, const Sql &write,
                     const Sql &named) {
    // Rows named beyond this many are not worth counting one by one.
    constexpr int kMostRows = 4;
    CountMemo &memo = connection.counts();
    const DataState before = connection.dataState();
    size_t slots[CountMemo::kCounts];
    const size_t counts = memo.remembered(table, before, slots);
    if (counts == 0) return connection.run(write);
    int64_t keys[kMostRows];
    int found = 0;
    bool more = false;
    Sql select = named;
    select.limit(kMostRows + 1);
    const int read = connection.eachRow(select, [&](const StatementRow &row) {
        const Cell key = row.cell(0);
        if (found == kMostRows || key.type != Cell::Integer) {
            more = true;
            return false;
        }
        keys[found++] = key.integer;
        return true;
    });
    if (read != 1) more = true;
    // The rows of each count among those named: rows above the key counted to are
    // counted by the range read of countRows, not here.
    int64_t delta[CountMemo::kCounts] = {};
    auto countNamed = [&](int64_t sign) {
        for (size_t i = 0; i < counts; ++i)
            for (int k = 0; k < found; ++k) {
                if (keys[k] > memo.countedUpTo(slots[i])) continue;
                Sql one = memo.statement(slots[i]);
                one.whereId(Op::Eq, keys[k]);
                const int64_t rows = countOf(connection, one);
                if (rows < 0) return false;
                delta[i] += sign * rows;
            }
        return true;
    };
    const bool tracked = !more && countNamed(-1) && connection.dataState() == before;
    const int rc = connection.run(write);
    if (rc != 0 || !tracked) return rc;
    const DataState after = connection.dataState();
    // The write changed no row but those it named, and nothing else changed the file.
    if (!CountMemo::oneOwnChange(before, after, found)) return rc;
    if (!countNamed(1) || connection.dataState() != after) return rc;
    for (size_t i = 0; i < counts; ++i) memo.adjust(slots[i], delta[i], after);
    return rc;
}

int readPage(DbConnection &connection, const Table &table, const Sql &listing, const Sql &count,
             int64_t number, int64_t rows, RecordArray &records) {
    PageMemo &memo = connection.pages();
    PageMemo::Bounds bounds;
    PageMemo::Start start;
    if (memo.find(listing, number, rows, start) && start.state == connection.dataState()) {
        Sql sql = listing;
        sql.whereId(Op::Gt, start.after).orderById().limit(rows).offset(start.skip);
        const int rc = readRecords(connection, table, sql, records, &bounds);
        if (rc < 0) return rc;
        // The rows read from the remembered key are OFFSET's only when the query saw
        // the file as it was when that page was read.
        const DataState state = connection.dataState();
        if (rc == 1 && state == start.state) {
            memo.remember(listing, number, rows, bounds, state);
            return rc;
        }
        records.clear();
        bounds = PageMemo::Bounds();
    }
    // A page in the second half is read from the end: the listing's rows are the
    // count's but for row key 0, and the page starts `fromEnd` rows before the end.
    DataState counted;
    int64_t total = countRows(connection, table, count, counted);
    if (total >= 0) {
        Sql zero = count;
        zero.whereId(Op::Eq, 0);
        const int64_t atZero = countOf(connection, zero);
        total = atZero < 0 || connection.dataState() != counted ? -1 : total - atZero;
    }
    const int64_t offset = number - 1 > INT64_MAX / rows ? INT64_MAX : (number - 1) * rows;
    if (total >= 0 && offset >= total) return 1;  // past the end: no rows
    if (total >= 0 && offset >= total - offset) {
        const int64_t take = std::min(rows, total - offset);
        Sql sql = listing;
        sql.orderByIdDescending().limit(take).offset(total - offset - take);
        const int rc = readRecords(connection, table, sql, records, &bounds);
        if (rc < 0) return rc;
        if (rc == 1 && records.count() == take && connection.dataState() == counted) {
            records.reverse();
            std::swap(bounds.first, bounds.last);
            memo.remember(listing, number, rows, bounds, counted);
            return rc;
        }
        records.clear();
        bounds = PageMemo::Bounds();
    }
    // Both forms ask for row-key order: without it SQLite may walk an index another
    // program made on the file, and OFFSET would then skip rows in that index's order.
    Sql sql = listing;
    sql.orderById().page(number, rows);
    const int rc = readRecords(connection, table, sql, records, &bounds);
    if (rc == 1) memo.remember(listing, number, rows, bounds, connection.dataState());
    return rc;
}

void RecordArray::reverse() {
    char *low = static_cast<char *>(records_);
    char *high = low + static_cast<size_t>(count_) * size_;
    while (count_ > 1 && high - low > static_cast<std::ptrdiff_t>(size_)) {
        high -= size_;
        std::swap_ranges(low, low + size_, high);
        low += size_;
    }
}

void *RecordArray::add() {
    if (count_ == capacity_) {
        const int32_t grown = capacity_ == 0              ? 16
                              : capacity_ > INT32_MAX / 2 ? INT32_MAX
                                                          : capacity_ * 2;
        void *larger = grown > capacity_
                           ? std::realloc(records_, static_cast<size_t>(grown) * size_)
                           : nullptr;
        if (!larger) return nullptr;
        records_ = larger;
        capacity_ = grown;
    }
    void *record = static_cast<char *>(records_) + static_cast<size_t>(count_++) * size_;
    std::memset(record, 0, size_);
    return record;
}

void *RecordArray::release() {
    if (count_ == 0) return nullptr;
    void *records = records_;
    if (count_ < capacity_) {
        // A failed cut keeps the larger block, which is as good.
        if (void *cut = std::realloc(records_, static_cast<size_t>(count_) * size_)) records = cut;
    }
    records_ = nullptr;
    count_ = capacity_ = 0;
    return records;
}

}  // namespace drelm

namespace {

// Arrays come from malloc (RecordArray, grown by realloc) in returnArray and
// returnPage; any release function frees any of them, and none needs the connection or
// the lock.
int32_t releaseArray(DbContext *context, void *array) {
    if (!context || !array) return -1;
    std::free(array);
    return 0;
}

}  // namespace

// The ten names under which callers release returned arrays: one body, and one line
// per name so that each name stands whole in the source.
#define DRELM_RELEASE(name)                             \
    DRELM_API int32_t name(DbContext *h, void *array) { \
        return releaseArray(h, array);                  \
    }

extern "C" {

DRELM_RELEASE(kovi_SQLite_FreeAlarmInfoDataExSave)
DRELM_RELEASE(kovi_SQLite_FreeAlarmInfoDataSave)
DRELM_RELEASE(kovi_SQLite_FreeChanDataSave)
DRELM_RELEASE(kovi_SQLite_FreeDevDataSave)
DRELM_RELEASE(kovi_SQLite_FreeDubiousFaceDataSave)
DRELM_RELEASE(kovi_SQLite_FreeOrgDataSave)
DRELM_RELEASE(kovi_SQLite_FreeRecordDataSave)
DRELM_RELEASE(kovi_SQLite_FreeRelateChanDataSave)
DRELM_RELEASE(kovi_SQLite_FreeTargetFaceDataSave)
DRELM_RELEASE(kovi_SQLite_FreeUserDataSave)

}  // extern "C"
