// Copying cached rows into records and keys, and the release of the arrays that the
// returned-array selections allocate: the ten kovi_SQLite_Free...Save functions.
#include "frame/engine.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace drelm {

namespace {

void copyCurrentRow(const ResultTable::Reader &reader, const Table &table, void *record) {
    copyFields(table, record, [&](int column) { return reader.cell(column); });
}

}  // namespace

void copyRow(const DbConnection &connection, const Table &table, int row, void *record) {
    ResultTable::Reader reader(connection.result());
    reader.moveTo(row);
    copyCurrentRow(reader, table, record);
}

void copyRows(const DbConnection &connection, const Table &table, void *records, int32_t count) {
    std::memset(records, 0, static_cast<size_t>(count) * table.recordSize());
    const int rows = connection.rows();
    const int32_t n = std::min(count, static_cast<int32_t>(rows));
    const bool forward = table.copyOrder() == Order::Forward;
    // The rows are read in their order, each once: forward, records 0..n-1 take rows
    // 1..n; backward, they take the last n rows, the last row into record 0.
    const int first = forward ? 1 : rows - n + 1;
    ResultTable::Reader reader(connection.result());
    for (int32_t k = 0; k < n; ++k) {
        reader.moveTo(first + k);
        const int32_t record = forward ? k : n - 1 - k;
        copyCurrentRow(
            reader, table,
            static_cast<char *>(records) + static_cast<size_t>(record) * table.recordSize());
    }
}

void copyKeys(const DbConnection &connection, int32_t *keys, int32_t count, Unfound unfound) {
    if (unfound == Unfound::Zeroed) std::memset(keys, 0, static_cast<size_t>(count) * sizeof *keys);
    const int rows = connection.rows();
    ResultTable::Reader reader(connection.result());
    for (int32_t i = 0; i < count && i < rows; ++i) {
        reader.moveTo(i + 1);
        keys[i] = cellToInt32(reader.cell(0));
    }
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
