// Recovering a damaged store: SQLite's recovery extension into a scratch database,
// then the library's tables from it into a new store.
#include "frame/recovery.h"

#include <sqlite3.h>
#include <sqlite3recover.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "frame/damage.h"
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

void removeDatabase(const std::string &path) {
    removeFile(path);
    removeFile(path + "-journal");
}

// The storage classes a column of the declared type `type` may hold, by SQLite's
// rules of column affinity, as a condition on the lost_and_found column `field`.
std::string holds(std::string type, const std::string &field) {
    for (char &c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto has = [&type](const char *part) { return type.find(part) != std::string::npos; };
    const std::string of = "typeof(" + field + ") IN ";
    if (has("INT")) return of + "('integer','null')";
    if (has("CHAR") || has("CLOB") || has("TEXT")) return of + "('text','null')";
    // A real value without a fraction may be kept as an integer.
    if (has("REAL") || has("FLOA") || has("DOUB")) return of + "('real','integer','null')";
    return "1";
}

// Gives the library's tables that the scratch database lacks (its schema could not be
// read) the rows SQLite could not place that are theirs. SQLite keeps with each such
// row the root page of the b-tree it was found in, its number of fields and, from a
// table's b-tree, its row key. A tree goes to a table when every row in it has the
// table's number of columns, NULL for the row key's column and in every other column
// a value of a storage class the column's affinity gives, and no other table of those
// lacking fits it; a tree that fits several stays unplaced. The rows placed, or -1.
int64_t placeUnplaced(sqlite3 *db, const std::vector<std::string> &lacking, Recovery &result,
                      std::string &error) {
    std::vector<std::string> groups;
    if (!texts(db,
               "SELECT DISTINCT quote(rootpgno) || ',' || nfield FROM damaged.lost_and_found "
               "WHERE id IS NOT NULL",
               {}, groups, error))
        return -1;
    struct Candidate {
        std::string table, columns, fits;
        size_t count;
    };
    std::vector<Candidate> candidates;
    for (const std::string &table : lacking) {
        std::vector<std::string> names, types;
        if (!columnsOf(db, "main", table, names, error) ||
            !texts(db, "SELECT type FROM pragma_table_info(?1, 'main')", {table.c_str()}, types,
                   error))
            return -1;
        Candidate candidate{table, "id", "c0 IS NULL", names.size()};
        for (size_t k = 1; k < names.size(); ++k) {
            candidate.columns += "," + quoted(names[k]);
            candidate.fits += " AND " + holds(types[k], "c" + std::to_string(k));
        }
        candidates.push_back(candidate);
    }
    int64_t placed = 0;
    for (const std::string &group : groups) {
        const size_t comma = group.find(',');
        const std::string root = group.substr(0, comma);
        const size_t fields = std::strtoul(group.c_str() + comma + 1, nullptr, 10);
        const std::string rows =
            " FROM damaged.lost_and_found WHERE id IS NOT NULL AND rootpgno IS " + root +
            " AND nfield=" + std::to_string(fields);
        const Candidate *fit = nullptr;
        int fitting = 0;
        for (const Candidate &candidate : candidates) {
            if (candidate.count != fields) continue;
            std::vector<std::string> misfits;
            if (!texts(db, ("SELECT count(*)" + rows + " AND NOT (" + candidate.fits + ")").c_str(),
                       {}, misfits, error))
                return -1;
            if (misfits.at(0) != "0") continue;
            fit = &candidate;
            ++fitting;
        }
        if (fitting != 1) continue;
        std::string values = "id";
        for (size_t k = 1; k < fields; ++k) values += ",c" + std::to_string(k);
        if (!exec(db,
                  "INSERT OR IGNORE INTO main." + quoted(fit->table) + "(" + fit->columns +
                      ") SELECT " + values + rows,
                  error))
            return -1;
        const int64_t changes = sqlite3_changes64(db);
        placed += changes;
        for (RecoveredTable &table : result.tables)
            if (table.name == fit->table) table.rows += changes;
    }
    result.placed = placed;
    return placed;
}

// Runs SQLite's recovery extension from `source` into `scratch`; `unread` says why
// it read nothing from a file that is no database at all.
bool extract(const std::string &source, const std::string &scratch, std::string &error,
             std::string &unread) {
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
    // A file with nothing SQLite can read as a database gives no rows, and the new
    // store is made empty; a failure of the recovery itself (no space, no memory, an
    // I/O error) gives no new store.
    if (damageOf(rc) == Damage::Corrupt) {
        unread = error;
        error.clear();
        removeDatabase(scratch);
        return true;
    }
    return rc == SQLITE_OK;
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
    std::vector<std::string> lacking;
    for (const TableSchema &table : kSchema) {
        if (!exec(db, createStatement(table), error)) return false;
        if (!present(table.name)) lacking.push_back(table.name);
        const int64_t rows = present(table.name) ? copyRows(db, table.name, error) : 0;
        if (rows < 0) return false;
        result.tables.push_back(RecoveredTable{table.name, rows});
    }
    if (present(kLostAndFound) && !lacking.empty() && placeUnplaced(db, lacking, result, error) < 0)
        return false;
    for (const std::string &name : found) {
        const bool fixed = std::any_of(std::begin(kSchema), std::end(kSchema),
                                       [&](const TableSchema &t) { return name == t.name; });
        if (fixed) continue;
        if (name == kLostAndFound) {
            std::vector<std::string> count;
            if (!texts(db, "SELECT count(*) FROM damaged.lost_and_found", {}, count, error))
                return false;
            result.lostAndFound = std::strtoll(count.at(0).c_str(), nullptr, 10) - result.placed;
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
    std::string text = unread.empty() ? "rows:" : "nothing read (" + unread + "); rows:";
    for (const RecoveredTable &table : tables)
        text += " " + table.name + "=" + std::to_string(table.rows);
    if (placed > 0)
        text += "; placed from " + std::string(kLostAndFound) + ": " + std::to_string(placed);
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
    const bool recovered = extract(source, scratch, result.error, result.unread) &&
                           build(scratch, destination, result);
    removeDatabase(scratch);
    if (!recovered) {
        removeDatabase(destination);
        result.tables.clear();
    }
    return recovered;
}

}  // namespace drelm
