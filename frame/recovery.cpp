// Recovering a damaged store: SQLite's recovery extension into a scratch database,
// then the library's tables from it into a new store.
#include "frame/recovery.h"

#include <sqlite3.h>
#include <sqlite3recover.h>

#include <algorithm>
#include <cstring>

#include "frame/platform.h"
#include "frame/schema.h"

namespace drelm {

namespace {

constexpr const char *kScratchSchema = "damaged";

// A connection closed however the recovery ends.
struct Database {
    sqlite3 *db = nullptr;
    ~Database() { close(); }
    void close() {
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }
};

std::string quoted(const std::string &name) {
    std::string text = "\"";
    for (char c : name) {
        if (c == '"') text += '"';
        text += c;
    }
    return text + '"';
}

bool exec(sqlite3 *db, const std::string &sql, std::string &error) {
    char *message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// The texts in column 0 of the rows of `sql`, whose parameters are `parameters`.
bool texts(sqlite3 *db, const char *sql, std::initializer_list<const char *> parameters,
           std::vector<std::string> &out, std::string &error) {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    int index = 0;
    for (const char *parameter : parameters)
        sqlite3_bind_text(statement, ++index, parameter, -1, SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(statement, 0);
        out.emplace_back(text ? reinterpret_cast<const char *>(text) : "");
    }
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

bool columnsOf(sqlite3 *db, const char *schema, const std::string &table,
               std::vector<std::string> &columns, std::string &error) {
    return texts(db, "SELECT name FROM pragma_table_info(?1, ?2)", {table.c_str(), schema}, columns,
                 error);
}

// Copies the rows of the scratch table `table` into the new store's table of that
// name, by the columns both have; the rows copied, or -1.
int64_t copyRows(sqlite3 *db, const std::string &table, std::string &error) {
    std::vector<std::string> ours, theirs;
    if (!columnsOf(db, "main", table, ours, error) ||
        !columnsOf(db, kScratchSchema, table, theirs, error))
        return -1;
    std::string list;
    for (const std::string &column : ours) {
        if (std::find(theirs.begin(), theirs.end(), column) == theirs.end()) continue;
        if (!list.empty()) list += ',';
        list += quoted(column);
    }
    if (list.empty()) return 0;
    if (!exec(db,
              "INSERT INTO main." + quoted(table) + "(" + list + ") SELECT " + list + " FROM " +
                  kScratchSchema + "." + quoted(table),
              error))
        return -1;
    return sqlite3_changes64(db);
}

// Runs SQLite's recovery extension from `source` into `scratch`.
bool extract(const std::string &source, const std::string &scratch, std::string &error) {
    Database input;
    int rc = sqlite3_open_v2(source.c_str(), &input.db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        input.close();
        rc = sqlite3_open_v2(source.c_str(), &input.db, SQLITE_OPEN_READONLY, nullptr);
    }
    if (rc != SQLITE_OK) {
        error = input.db ? sqlite3_errmsg(input.db) : sqlite3_errstr(rc);
        return false;
    }
    sqlite3_recover *recover = sqlite3_recover_init(input.db, "main", scratch.c_str());
    if (!recover) {
        error = sqlite3_errstr(SQLITE_NOMEM);
        return false;
    }
    sqlite3_recover_config(recover, SQLITE_RECOVER_LOST_AND_FOUND,
                           const_cast<char *>(kLostAndFound));
    sqlite3_recover_run(recover);
    rc = sqlite3_recover_errcode(recover);
    if (rc != SQLITE_OK) error = sqlite3_recover_errmsg(recover);
    sqlite3_recover_finish(recover);
    return rc == SQLITE_OK;
}

void removeDatabase(const std::string &path) {
    removeFile(path);
    removeFile(path + "-journal");
}

// Builds the new store from the scratch database.
bool build(const std::string &scratch, const std::string &destination, Recovery &result) {
    Database output;
    std::string &error = result.error;
    int rc = sqlite3_open_v2(destination.c_str(), &output.db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        error = output.db ? sqlite3_errmsg(output.db) : sqlite3_errstr(rc);
        return false;
    }
    sqlite3 *db = output.db;
    sqlite3_stmt *attach = nullptr;
    rc = sqlite3_prepare_v2(db, "ATTACH ?1 AS damaged", -1, &attach, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(attach, 1, scratch.c_str(), -1, SQLITE_STATIC);
        rc = sqlite3_step(attach) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    sqlite3_finalize(attach);
    if (rc != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    std::vector<std::string> found;
    if (!exec(db, "BEGIN", error) ||
        !texts(db,
               "SELECT name FROM damaged.sqlite_schema WHERE type='table' AND name NOT LIKE "
               "'sqlite\\_%' ESCAPE '\\' ORDER BY rowid",
               {}, found, error))
        return false;
    auto present = [&found](const std::string &name) {
        return std::find(found.begin(), found.end(), name) != found.end();
    };
    for (const TableSchema &table : kSchema) {
        if (!exec(db, createStatement(table), error)) return false;
        const int64_t rows = present(table.name) ? copyRows(db, table.name, error) : 0;
        if (rows < 0) return false;
        result.tables.push_back(RecoveredTable{table.name, rows});
    }
    for (const std::string &name : found) {
        const bool fixed = std::any_of(std::begin(kSchema), std::end(kSchema),
                                       [&](const TableSchema &t) { return name == t.name; });
        if (fixed) continue;
        if (name == kLostAndFound) {
            std::vector<std::string> count;
            if (!texts(db, "SELECT count(*) FROM damaged.lost_and_found", {}, count, error))
                return false;
            result.lostAndFound = std::strtoll(count.at(0).c_str(), nullptr, 10);
            continue;
        }
        // A right table has a row key and a right, as the library makes it.
        std::vector<std::string> columns;
        if (!columnsOf(db, kScratchSchema, name, columns, error)) return false;
        if (columns != std::vector<std::string>{"id", "right"}) {
            result.leftOut.push_back(name);
            continue;
        }
        if (!exec(db, "CREATE TABLE " + quoted(name) + kRightTableBody, error)) return false;
        const int64_t rows = copyRows(db, name, error);
        if (rows < 0) return false;
        result.tables.push_back(RecoveredTable{name, rows});
    }
    for (const char *index : kIndexes)
        if (!exec(db, index, error)) return false;
    if (!exec(db, "COMMIT", error)) return false;
    if (!exec(db, "DETACH damaged", error)) return false;
    rc = sqlite3_close(db);
    output.db = nullptr;
    if (rc != SQLITE_OK) {
        error = sqlite3_errstr(rc);
        return false;
    }
    return true;
}

}  // namespace

std::string Recovery::summary() const {
    std::string text = "rows:";
    for (const RecoveredTable &table : tables)
        text += " " + table.name + "=" + std::to_string(table.rows);
    text += "; " + std::string(kLostAndFound) + "=" + std::to_string(lostAndFound);
    if (!leftOut.empty()) {
        text += "; tables left out:";
        for (const std::string &name : leftOut) text += " " + name;
    }
    return text;
}

bool recoverStore(const std::string &source, const std::string &destination, Recovery &result) {
    result = Recovery();
    if (fileSize(destination) >= 0) {
        result.error = "a file is already at " + destination;
        return false;
    }
    const std::string scratch = destination + "-scratch";
    removeDatabase(scratch);
    const bool recovered =
        extract(source, scratch, result.error) && build(scratch, destination, result);
    removeDatabase(scratch);
    if (!recovered) {
        removeDatabase(destination);
        result.tables.clear();
    }
    return recovered;
}

}  // namespace drelm
