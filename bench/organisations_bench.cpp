// Organisations through the library beside raw SQLite doing the same work in the same
// run: the same values bound, the same columns copied into the same records.
#include <benchmark/benchmark.h>

#include <vector>

#include "harness.h"
#include "records.h"

namespace {

// Integer division builds the tree: organisation 57 gets parent 5, and parent p owns ids 10p to
// 10p+9. Ids 1 to 9 fall under parent 0, which has no row of its own.
OrgData makeOrg(int32_t i) {
    OrgData o{};
    o.orgId = i;
    o.parentId = i / 10;
    std::snprintf(o.orgName, sizeof o.orgName, "organisation %d", i);
    std::snprintf(o.orgDes, sizeof o.orgDes, "description of organisation number %d", i);
    o.treeitem = i % 7;
    return o;
}

// The library, holding `rows` organisations.
struct Library {
    explicit Library(int rows) {
        for (int i = 1; i <= rows; ++i) {
            OrgData o = makeOrg(i);
            kovi_SQLite_AddOrgData(db, &o);
        }
    }
    // Members are initialised in this order before the constructor body runs: the file gives the
    // path, the handle opens it, and `db` comes from the handle. Destruction runs in reverse, so
    // the handle goes before its file.
    perf::TablesFile file{"lib.db"};
    perf::Library handle{file.path};
    DbContext *db = handle.db();
};

// Raw SQLite with the same rows, in the tables the library made.
struct Raw {
    explicit Raw(int rows) {
        for (int i = 1; i <= rows; ++i) add(makeOrg(i));
    }
    void add(const OrgData &o) {
        sqlite3_bind_int(insert, 1, o.orgId);
        sqlite3_bind_int(insert, 2, o.parentId);
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, so `o` has to
        // stay alive until the insert has run; -1 reads up to the NUL.
        sqlite3_bind_text(insert, 3, o.orgName, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, o.orgDes, -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 5, o.treeitem);
        raw.write(insert);
    }
    // One row into one record, as a client would copy it by hand.
    static OrgData read(sqlite3_stmt *s) {
        OrgData o{};
        // Column 0 of `SELECT *` is the row key, which the insert leaves to SQLite, so the fields
        // start at 1.
        o.orgId = sqlite3_column_int(s, 1);
        o.parentId = sqlite3_column_int(s, 2);
        perf::copyColumnText(o.orgName, sizeof o.orgName, sqlite3_column_text(s, 3));
        perf::copyColumnText(o.orgDes, sizeof o.orgDes, sqlite3_column_text(s, 4));
        o.treeitem = sqlite3_column_int(s, 5);
        return o;
    }
    size_t children(int32_t parent, std::vector<OrgData> &out) {
        out.clear();
        sqlite3_bind_int(select, 1, parent);
        while (sqlite3_step(select) == SQLITE_ROW) out.push_back(read(select));
        // Without the reset the next bind on this statement would be refused, and its read could
        // stay open.
        sqlite3_reset(select);
        return out.size();
    }
    perf::TablesFile file{"raw.db"};
    // Commits come at time intervals instead of after each insert; selects on this same connection
    // still see rows not yet committed.
    perf::Raw raw{file.path, perf::Raw::Commit::Interval};
    // Both statements are prepared on `raw`, so they must be declared after it.
    sqlite3_stmt *insert = raw.statement(
        "INSERT INTO org_tab(orgId,parentId,orgName,orgDes,treeitem) VALUES(?,?,?,?,?)");
    sqlite3_stmt *select = raw.statement("SELECT * FROM org_tab WHERE parentId=?");
};

void LibraryAddOrg(benchmark::State &state) {
    Library lib(0);
    // Ids start at 1 and the table grows as the loop runs, so the result averages over table
    // sizes.
    int32_t i = 0;
    for (auto _ : state) {
        OrgData o = makeOrg(++i);
        benchmark::DoNotOptimize(kovi_SQLite_AddOrgData(lib.db, &o));
    }
    state.SetItemsProcessed(state.iterations());
}

void RawAddOrg(benchmark::State &state) {
    Raw raw(0);
    int32_t i = 0;
    for (auto _ : state) raw.add(makeOrg(++i));
    state.SetItemsProcessed(state.iterations());
}

// Count-then-copy of the ten children of one organisation among 10,000.
void LibrarySelectChildren(benchmark::State &state) {
    Library lib(10000);
    std::vector<OrgData> out(10);
    int32_t parent = 0;
    for (auto _ : state) {
        OrgData filter{};
        // Cycles through parents 1 to 999, each with exactly ten children (999 owns 9990 to 9999).
        // Parent 0 has nine and parent 1000 only id 10000, so including either would break the
        // fixed ten that `out` and the item count rely on.
        filter.parentId = 1 + (parent++ % 999);
        int32_t n = kovi_SQLite_SelectOrgData(lib.db, &filter, 0, nullptr);
        kovi_SQLite_SelectOrgData(lib.db, &filter, n, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 10);
}

void RawSelectChildren(benchmark::State &state) {
    Raw raw(10000);
    std::vector<OrgData> out;
    // clear() keeps this capacity, so the timed loop doesn't allocate for the vector.
    out.reserve(10);
    int32_t parent = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(raw.children(1 + (parent++ % 999), out));
    }
    state.SetItemsProcessed(state.iterations() * 10);
}

// A returned array of all 10,000 organisations.
void LibrarySelectAllSave(benchmark::State &state) {
    Library lib(10000);
    for (auto _ : state) {
        OrgData filter{}, *array = nullptr;
        int32_t count = 0;
        kovi_SQLite_SelectOrgDataSave(lib.db, &filter, &count, &array);
        // The array belongs to the library's allocator and is given back in every iteration,
        // inside the timed region.
        kovi_SQLite_FreeOrgDataSave(lib.db, array);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

void RawSelectAll(benchmark::State &state) {
    Raw raw(10000);
    sqlite3_stmt *all = raw.raw.statement("SELECT * FROM org_tab");
    std::vector<OrgData> out;
    for (auto _ : state) {
        out.clear();
        while (sqlite3_step(all) == SQLITE_ROW) out.push_back(Raw::read(all));
        // Rewinds the statement so that the next iteration reads from the first row again.
        sqlite3_reset(all);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

BENCHMARK(LibraryAddOrg);
BENCHMARK(RawAddOrg);
BENCHMARK(LibrarySelectChildren);
BENCHMARK(RawSelectChildren);
BENCHMARK(LibrarySelectAllSave)->Unit(benchmark::kMillisecond);
BENCHMARK(RawSelectAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
