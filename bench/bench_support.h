// What both sides of every benchmark share: scratch files, the library on a new file,
// and raw SQLite set up the way a careful hand-written client would be (one
// transaction kept open and committed about every 10 ms, as the library's worker
// does; synchronous=EXTRA, as the library sets it; statements prepared once). Files
// live in /tmp and are removed afterwards.
#pragma once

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

namespace bench {

inline std::string scratchFile(const char *name) {
    std::string path = std::string("/tmp/drelm-bench-") + std::to_string(getpid()) + "-" + name;
    std::remove(path.c_str());
    return path;
}

// The bounded copy a careful client writes for a text column.
inline void copyColumnText(char *field, size_t size, const unsigned char *text) {
    size_t length = text ? strnlen(reinterpret_cast<const char *>(text), size - 1) : 0;
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// A library handle on a new file with the tables.
struct LibraryFile {
    explicit LibraryFile(const char *name) : path(scratchFile(name)) {
        if (kovi_SQLite_Connect(path.c_str(), &db) != 0) std::abort();
        kovi_SQLite_CreateTab(db);
    }
    ~LibraryFile() {
        kovi_SQLite_DisConnect(db);
        std::remove(path.c_str());
    }
    std::string path;
    DbContext *db = nullptr;
};

// Raw SQLite on a new file holding one table.
struct RawFile {
    RawFile(const char *name, const char *createTable) : path(scratchFile(name)) {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
        // Commits that survive a power cut, as the library's do.
        sqlite3_exec(db, "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr);
        sqlite3_exec(db, createTable, nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    }
    ~RawFile() {
        for (sqlite3_stmt *statement : statements) sqlite3_finalize(statement);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::remove(path.c_str());
    }
    sqlite3_stmt *prepare(const std::string &sql) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) std::abort();
        statements.push_back(statement);
        return statement;
    }
    // Runs a bound write and commits when 10 ms have passed since the last commit.
    void write(sqlite3_stmt *statement) {
        sqlite3_step(statement);
        sqlite3_reset(statement);
        auto now = std::chrono::steady_clock::now();
        if (now - lastCommit >= std::chrono::milliseconds(10)) {
            sqlite3_exec(db, "COMMIT; BEGIN", nullptr, nullptr, nullptr);
            lastCommit = now;
        }
    }
    std::string path;
    sqlite3 *db = nullptr;
    std::vector<sqlite3_stmt *> statements;
    std::chrono::steady_clock::time_point lastCommit = std::chrono::steady_clock::now();
};

// One record made by `make` and stored by `add` per iteration, numbered from 1.
template <class Make, class Add>
void addEach(benchmark::State &state, Make &&make, Add &&add) {
    int32_t i = 0;
    for (auto _ : state) add(make(++i));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace bench
