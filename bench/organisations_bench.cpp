// The library beside raw SQLite doing the same work in the same run: the raw side
// keeps one transaction open and one prepared statement per operation, binds the same
// values and copies the same columns into the same records, and commits every 10 ms as
// the library's worker does, which is what a careful hand-written client would do.
// Files live in /tmp and are removed afterwards.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DrelmSQLite.h"

namespace {

const char kOrgTable[] =
    "CREATE TABLE org_tab( id INTEGER PRIMARY KEY, orgId INTEGER, parentId INTEGER, orgName "
    "VARCHAR(128), orgDes VARCHAR(512), treeitem INTEGER );";

// The bounded copy a careful client writes for a text column.
void copyColumnText(char *field, size_t size, const unsigned char *text) {
    size_t length = text ? strnlen(reinterpret_cast<const char *>(text), size - 1) : 0;
    std::memcpy(field, text, length);
    field[length] = '\0';
}

std::string scratchFile(const char *name) {
    std::string path = std::string("/tmp/drelm-bench-") + std::to_string(getpid()) + "-" + name;
    std::remove(path.c_str());
    return path;
}

OrgData makeOrg(int32_t i) {
    OrgData o{};
    o.orgId = i;
    o.parentId = i / 10;
    std::snprintf(o.orgName, sizeof o.orgName, "organisation %d", i);
    std::snprintf(o.orgDes, sizeof o.orgDes, "description of organisation number %d", i);
    o.treeitem = i % 7;
    return o;
}

// A library handle on a new file with the tables, optionally holding `rows` orgs.
struct Library {
    explicit Library(int rows) : path(scratchFile("lib.db")) {
        if (kovi_SQLite_Connect(path.c_str(), &db) != 0) std::abort();
        kovi_SQLite_CreateTab(db);
        for (int i = 1; i <= rows; ++i) {
            OrgData o = makeOrg(i);
            kovi_SQLite_AddOrgData(db, &o);
        }
    }
    ~Library() {
        kovi_SQLite_DisConnect(db);
        std::remove(path.c_str());
    }
    std::string path;
    DbContext *db = nullptr;
};

// Raw SQLite with the same table and an open transaction.
struct Raw {
    explicit Raw(int rows) : path(scratchFile("raw.db")) {
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, kOrgTable, nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO org_tab(orgId,parentId,orgName,orgDes,treeitem) "
                           "VALUES(?,?,?,?,?)",
                           -1, &insert, nullptr);
        sqlite3_prepare_v2(db, "SELECT * FROM org_tab WHERE parentId=?", -1, &select, nullptr);
        for (int i = 1; i <= rows; ++i) add(makeOrg(i));
    }
    ~Raw() {
        sqlite3_finalize(insert);
        sqlite3_finalize(select);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::remove(path.c_str());
    }
    void add(const OrgData &o) {
        sqlite3_bind_int(insert, 1, o.orgId);
        sqlite3_bind_int(insert, 2, o.parentId);
        sqlite3_bind_text(insert, 3, o.orgName, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, o.orgDes, -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 5, o.treeitem);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        // The same durability as the library: a commit about every 10 ms.
        auto now = std::chrono::steady_clock::now();
        if (now - lastCommit >= std::chrono::milliseconds(10)) {
            sqlite3_exec(db, "COMMIT; BEGIN", nullptr, nullptr, nullptr);
            lastCommit = now;
        }
    }
    // Reads the rows of one parent into records, as a client would by hand.
    size_t children(int32_t parent, std::vector<OrgData> &out) {
        out.clear();
        sqlite3_bind_int(select, 1, parent);
        while (sqlite3_step(select) == SQLITE_ROW) {
            OrgData o{};
            o.orgId = sqlite3_column_int(select, 1);
            o.parentId = sqlite3_column_int(select, 2);
            copyColumnText(o.orgName, sizeof o.orgName, sqlite3_column_text(select, 3));
            copyColumnText(o.orgDes, sizeof o.orgDes, sqlite3_column_text(select, 4));
            o.treeitem = sqlite3_column_int(select, 5);
            out.push_back(o);
        }
        sqlite3_reset(select);
        return out.size();
    }
    std::string path;
    std::chrono::steady_clock::time_point lastCommit = std::chrono::steady_clock::now();
    sqlite3 *db = nullptr;
    sqlite3_stmt *insert = nullptr;
    sqlite3_stmt *select = nullptr;
};

void LibraryAddOrg(benchmark::State &state) {
    Library lib(0);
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
        kovi_SQLite_FreeOrgDataSave(lib.db, array);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

void RawSelectAll(benchmark::State &state) {
    Raw raw(10000);
    sqlite3_stmt *all = nullptr;
    sqlite3_prepare_v2(raw.db, "SELECT * FROM org_tab", -1, &all, nullptr);
    std::vector<OrgData> out;
    for (auto _ : state) {
        out.clear();
        while (sqlite3_step(all) == SQLITE_ROW) {
            OrgData o{};
            o.orgId = sqlite3_column_int(all, 1);
            o.parentId = sqlite3_column_int(all, 2);
            copyColumnText(o.orgName, sizeof o.orgName, sqlite3_column_text(all, 3));
            copyColumnText(o.orgDes, sizeof o.orgDes, sqlite3_column_text(all, 4));
            o.treeitem = sqlite3_column_int(all, 5);
            out.push_back(o);
        }
        sqlite3_reset(all);
        benchmark::DoNotOptimize(out.data());
    }
    sqlite3_finalize(all);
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
