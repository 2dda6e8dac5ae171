// Building the measured files, and the proof that raw inserts write the library's rows.
#include "fixture.h"

#include <cstdio>
#include <cstring>

#include "harness.h"
#include "records.h"

namespace perf {

namespace {

// Fills database files for the benchmarks and shows that the quick way of filling them gives the
// same rows as the library's own add calls. buildFile lets the library create the tables, then
// inserts the rows through raw SQLite in one transaction. checkBuilder writes the same numbered
// records both ways and compares the tables cell by cell, ending the program at the first
// difference. buildFamilies runs buildFile in a child process, once for each family that has rows.
template <class Record>
void insertRows(Raw &raw, int64_t rows) {
    // Prepared even when rows is 0, so the table has to exist whatever the count; the loop then
    // inserts nothing.
    sqlite3_stmt *insert = raw.statement(Rows<Record>::insert);
    for (int64_t i = 1; i <= rows; ++i) {
        const Record record = Rows<Record>::make(i);  // bound without a copy: kept until run
        bindRecord(insert, record);
        raw.write(insert);
    }
}

// Takes its records from the same Rows<Record>::make(i) as insertRows, with i from 1, which is
// what makes the two files comparable.
template <class Record>
void addRows(DbContext *db, int64_t rows) {
    for (int64_t i = 1; i <= rows; ++i)
        if (libraryAdd(db, Rows<Record>::make(i)) != 0) fail("a library add failed");
}

// The tables checkBuilder compares. A table filled by buildFile but not listed here would go
// unchecked.
const char *const kTables[] = {"org_tab",        "alarminfo_tab",   "log_tab",
                               "relatechan_tab", "dubiousface_tab", "targetface_tab"};

// Every row, column, type and value of one table in both files, in row-key order.
void compareTable(sqlite3 *a, sqlite3 *b, const char *table) {
    std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY id";
    sqlite3_stmt *sa = nullptr, *sb = nullptr;
    if (sqlite3_prepare_v2(a, sql.c_str(), -1, &sa, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(b, sql.c_str(), -1, &sb, nullptr) != SQLITE_OK)
        fail(std::string("cannot read ") + table);
    int64_t row = 0;
    for (;; ++row) {
        int ra = sqlite3_step(sa), rb = sqlite3_step(sb);
        // The two statements advance in step, so a shorter table shows up as differing codes: with
        // 400 rows against 399, the 400th step gives SQLITE_ROW on one side and SQLITE_DONE on the
        // other.
        if (ra != rb) fail(std::string(table) + ": the files hold different numbers of rows");
        if (ra != SQLITE_ROW) break;
        int columns = sqlite3_column_count(sa);
        for (int c = 0; c < columns; ++c) {
            int ta = sqlite3_column_type(sa, c), tb = sqlite3_column_type(sb, c);
            // Types are compared before values because SQLite stores a type with each value: the
            // integer 1 and the text '1' must count as different. Two NULLs are equal by type
            // alone.
            bool same = ta == tb;
            if (same && ta == SQLITE_INTEGER)
                same = sqlite3_column_int64(sa, c) == sqlite3_column_int64(sb, c);
            else if (same && ta == SQLITE_FLOAT)
                same = sqlite3_column_double(sa, c) == sqlite3_column_double(sb, c);
            else if (same && ta != SQLITE_NULL) {
                // Text and blobs are compared as bytes. The length test comes first so that memcmp
                // stays within both values, and empty values skip memcmp, since SQLite may return
                // a null pointer for them.
                int la = sqlite3_column_bytes(sa, c), lb = sqlite3_column_bytes(sb, c);
                same = la == lb && (la == 0 || std::memcmp(sqlite3_column_blob(sa, c),
                                                           sqlite3_column_blob(sb, c), la) == 0);
            }
            if (!same)
                fail(std::string(table) + ": row " + std::to_string(row + 1) + " column " +
                     sqlite3_column_name(sa, c) + " differs between library adds and raw inserts");
        }
    }
    sqlite3_finalize(sa);
    sqlite3_finalize(sb);
    // Two empty tables would match without proving anything.
    if (row == 0) fail(std::string(table) + ": no rows to compare");
}

}  // namespace

void buildFile(const std::string &path, const Contents &contents) {
    removeFile(path);
    {
        // The inner block disconnects the library before Raw opens its transaction on the same
        // file.
        Library lib(path);
        kovi_SQLite_CreateTab(lib.db());
    }
    // Commit::Never leaves all rows in one transaction, which Raw's destructor commits when this
    // function returns.
    Raw raw(path, Raw::Commit::Never);
    // A larger page cache for this connection only: filling indexed tables is faster.
    raw.exec("PRAGMA cache_size=-262144");
    insertRows<OrgData>(raw, contents.orgs);
    insertRows<AlarmInfoData>(raw, contents.alarms);
    insertRows<LogData>(raw, contents.logs);
    // The children count applies to each of three tables, so 100,000 here means 300,000 rows.
    insertRows<RelateChanData>(raw, contents.children);
    insertRows<DubiousFaceData>(raw, contents.children);
    insertRows<TargetFaceData>(raw, contents.children);
}

void checkBuilder() {
    const int64_t rows = 400;
    std::string byLibrary = scratchPath("check-library.db"), byRaw = scratchPath("check-raw.db");
    removeFile(byLibrary);
    {
        // Closed at the end of the block, before the file is opened again for comparison.
        Library lib(byLibrary);
        kovi_SQLite_CreateTab(lib.db());
        addRows<OrgData>(lib.db(), rows);
        addRows<AlarmInfoData>(lib.db(), rows);
        addRows<LogData>(lib.db(), rows);
        addRows<RelateChanData>(lib.db(), rows);
        addRows<DubiousFaceData>(lib.db(), rows);
        addRows<TargetFaceData>(lib.db(), rows);
    }
    buildFile(byRaw, Contents{rows, rows, rows, rows});
    sqlite3 *a = nullptr, *b = nullptr;
    sqlite3_open(byLibrary.c_str(), &a);
    sqlite3_open(byRaw.c_str(), &b);
    for (const char *table : kTables) compareTable(a, b, table);
    sqlite3_close(a);
    sqlite3_close(b);
    removeFile(byLibrary);
    removeFile(byRaw);
}

void checkBuilderAndPrintFloor() {
    checkBuilder();
    ChildResult idle = inChild([](ChildResult &) {});
    std::printf("   a child process that does nothing peaks at %s\n",
                formatMb(idle.peakKb).c_str());
}

// The reference points into this object, so it must not outlive it. A family built with no rows
// gives an empty path.
const std::string &FamilyFiles::of(FileKind kind) const {
    switch (kind) {
        case FileKind::Orgs:
            return orgs;
        case FileKind::Alarms:
            return alarms;
        case FileKind::Log:
            return log;
        case FileKind::Children:
            break;
    }
    return children;
}

FamilyFiles buildFamilies(const Sizes &sizes, const std::string &prefix) {
    FamilyFiles files;
    // Paths are worked out in this process, not the child: strings set in the child would be lost
    // with it, and the first scratchPath call makes the calling process the owner that removes the
    // scratch directory.
    auto name = [&](const char *family) { return scratchPath(prefix + "-" + family + ".db"); };
    if (sizes.orgs) files.orgs = name("orgs");
    if (sizes.alarms) files.alarms = name("alarms");
    if (sizes.logs) files.log = name("log");
    if (sizes.children) files.children = name("children");
    inChild([&](ChildResult &) {
        if (sizes.orgs) buildFile(files.orgs, Contents{sizes.orgs, 0, 0, 0});
        if (sizes.alarms) buildFile(files.alarms, Contents{0, sizes.alarms, 0, 0});
        if (sizes.logs) buildFile(files.log, Contents{0, 0, sizes.logs, 0});
        if (sizes.children) buildFile(files.children, Contents{0, 0, 0, sizes.children});
    });
    return files;
}

// Opening read-only keeps a missing file from being created. The finalize and close calls also run
// after a failure, which SQLite allows for a null statement and a handle whose open failed.
int64_t rowCount(const std::string &path, const char *table) {
    sqlite3 *db = nullptr;
    int64_t n = 0;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        std::string sql = std::string("SELECT count(*) FROM ") + table;
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return n;
}

}  // namespace perf
