// The survey of a store (survey.h). The library's schema is read from the engine's
// own list: its statements are run in a private in-memory database, and each table and
// index of the file is compared with that one through SQLite's own description of it
// (table_info, index_info), so that spacing in the statements' texts does not count.
#include "store/survey.h"

#include <algorithm>
#include <cstring>

#include "frame/platform.h"
#include "frame/schema.h"
#include "frame/sql.h"
#include "store/files.h"

namespace drelm::store {

namespace {

// At most this many findings of the integrity check are kept.
constexpr int kIntegrityFindings = 100;

// Two columns are equal when name, declared type and key position agree; defaults and NOT NULL are
// not compared. pk is 0 outside the primary key, else the column's place in it, counted from 1.
struct Column {
    std::string name, type;
    int64_t pk;
    bool operator==(const Column &other) const {
        return name == other.name && type == other.type && pk == other.pk;
    }
};

// The table's name is bound as a value, so it needs no quoting whatever characters it has. A table
// that does not exist gives an empty list, not an error.
std::vector<Column> columnsOf(sqlite3 *db, const std::string &table) {
    std::vector<Column> columns;
    Statement info(db, "SELECT name, type, pk FROM pragma_table_info(?1)");
    sqlite3_bind_text(info.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (info.step() == SQLITE_ROW)
        columns.push_back({info.text(0), info.text(1), info.integer(2)});
    return columns;
}

// The order by seqno matters, as an index on (a, b) is not one on (b, a). An indexed expression
// has no name and comes back as an empty string.
std::vector<std::string> indexColumns(sqlite3 *db, const std::string &index) {
    std::vector<std::string> columns;
    Statement info(db, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno");
    sqlite3_bind_text(info.get(), 1, index.c_str(), -1, SQLITE_TRANSIENT);
    while (info.step() == SQLITE_ROW) columns.push_back(info.text(0));
    return columns;
}

std::string describe(const Column &column) {
    return column.name + " " + column.type + (column.pk ? " PRIMARY KEY" : "");
}

// How the file's columns of a table stand to the library's: the first difference, or
// the columns another program added after the library's.
void compareColumns(const std::vector<Column> &library, const std::vector<Column> &file,
                    TableState &table) {
    // Columns are matched by position. With a library table (a, b), a file's (a, b, c) has c as an
    // added column, while (a, c, b) differs at column 2.
    for (size_t i = 0; i < library.size(); ++i) {
        if (i >= file.size()) {
            table.difference = "column " + library[i].name + " is missing";
            return;
        }
        if (!(file[i] == library[i])) {
            table.difference = "column " + std::to_string(i + 1) + " is " + describe(file[i]) +
                               ", the library's is " + describe(library[i]);
            return;
        }
    }
    for (size_t i = library.size(); i < file.size(); ++i)
        table.addedColumns.push_back(describe(file[i]));
}

struct SchemaEntry {
    std::string type, name, table;
};

std::vector<SchemaEntry> schemaOf(sqlite3 *db) {
    std::vector<SchemaEntry> entries;
    Statement schema(db, "SELECT type, name, tbl_name FROM sqlite_schema ORDER BY rowid");
    while (schema.step() == SQLITE_ROW)
        entries.push_back({schema.text(0), schema.text(1), schema.text(2)});
    return entries;
}

// SQLite's names ignore the case of ASCII letters, so the comparison does too, while the type must
// match exactly. The result points into entries and holds only as long as that vector is
// unchanged.
const SchemaEntry *find(const std::vector<SchemaEntry> &entries, const char *type,
                        const std::string &name) {
    for (const SchemaEntry &entry : entries)
        if (entry.type == type && sqlite3_stricmp(entry.name.c_str(), name.c_str()) == 0)
            return &entry;
    return nullptr;
}

int64_t pragmaValue(sqlite3 *db, const char *pragma) {
    Statement statement(db, std::string("PRAGMA ") + pragma);
    return statement.step() == SQLITE_ROW ? statement.integer(0) : -1;
}

// Shows the time spent in a long statement on the progress line.
int showProgress(void *context) {
    static_cast<Progress *>(context)->update("checking integrity");
    // Zero lets the statement go on; any other value would make SQLite interrupt it.
    return 0;
}

void checkIntegrity(sqlite3 *db, Survey &survey, Progress &progress) {
    survey.checkedIntegrity = true;
    // SQLite calls the handler about every 100000 steps of its virtual machine, which keeps the
    // line moving within one long step().
    sqlite3_progress_handler(db, 100000, showProgress, &progress);
    Statement check(db, "PRAGMA integrity_check(" + std::to_string(kIntegrityFindings) + ")");
    int rc;
    while ((rc = check.step()) == SQLITE_ROW) survey.integrity.push_back(check.text(0));
    // The handler is taken off again so that later statements on this connection do not report an
    // integrity check.
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    if (rc != SQLITE_DONE) {
        survey.integrity.push_back(sqlite3_errmsg(db));
        // The loop may have ended on a code that outcomeOf does not count as a failure. Since the
        // check did not finish, Done is turned into Failed here.
        survey.outcome =
            worse(survey.outcome, outcomeOf(rc) == Outcome::Done ? Outcome::Failed : outcomeOf(rc));
        // Only a single row reading "ok" is a pass; no rows at all count as damage too.
        if (survey.message.empty()) survey.message = "the integrity check stopped";
    } else if (survey.integrity.size() != 1 || survey.integrity[0] != "ok") {
        survey.outcome = worse(survey.outcome, Outcome::Damaged);
        if (survey.message.empty()) survey.message = "the integrity check found damage";
    }
}

}  // namespace

// Opens the file, compares its schema with a reference built in memory, sorts what is left into
// right tables and additions, then counts rows and pages. Along the way outcome rises to the worst
// found, while message keeps the first reason given. A difference or an unreadable table does not
// stop the survey.
Survey surveyStore(const std::string &path, bool integrity, Progress &progress) {
    Survey survey;
    survey.path = path;
    survey.fileBytes = fileSize(path);
    Opened opened = openStore(path);
    if (opened.outcome != Outcome::Done) {
        survey.outcome = opened.outcome;
        survey.message = opened.message;
        return survey;
    }
    sqlite3 *db = opened.db.get();
    survey.schemaRead = true;
    // One read transaction: every figure is of the same state of the file.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // BEGIN alone takes no lock. This first read fixes the state of the file that the later
    // figures are taken from.
    const std::vector<SchemaEntry> entries = schemaOf(db);

    Opened reference = openNew(":memory:");
    for (const TableSchema &table : kSchema)
        sqlite3_exec(reference.db.get(), createStatement(table).c_str(), nullptr, nullptr, nullptr);
    for (const char *index : kIndexes)
        sqlite3_exec(reference.db.get(), index, nullptr, nullptr, nullptr);
    // This list must be taken before the right table below is created, or that table would pass
    // for one of the library's.
    const std::vector<SchemaEntry> library = schemaOf(reference.db.get());
    // A right table as the library makes it, under a name of the reference's own.
    const char *const kRightReference = "drelm_right_table";
    sqlite3_exec(reference.db.get(),
                 (std::string("CREATE TABLE ") + kRightReference + kRightTableBody).c_str(),
                 nullptr, nullptr, nullptr);
    const std::vector<Column> rightColumns = columnsOf(reference.db.get(), kRightReference);

    bool anyLibraryTable = false;
    for (const TableSchema &schema : kSchema) {
        TableState table;
        table.name = schema.name;
        const SchemaEntry *entry = find(entries, "table", schema.name);
        table.present = entry != nullptr;
        if (table.present) {
            anyLibraryTable = true;
            // The file's own spelling of the name is used for its side, since find() ignores case.
            compareColumns(columnsOf(reference.db.get(), schema.name), columnsOf(db, entry->name),
                           table);
            if (!table.difference.empty()) {
                survey.outcome = worse(survey.outcome, Outcome::Differs);
                if (survey.message.empty()) survey.message = table.name + ": " + table.difference;
            }
        }
        // A missing table is recorded as well, with present false and rows left at -1.
        survey.tables.push_back(std::move(table));
    }

    for (const SchemaEntry &want : library) {
        if (want.type != "index") continue;
        IndexState index;
        index.name = want.name;
        index.table = want.table;
        const SchemaEntry *entry = find(entries, "index", want.name);
        index.present = entry != nullptr;
        // An index with the right name still differs if it lies on another table, or on other
        // columns or the same ones in another order.
        if (entry &&
            (sqlite3_stricmp(entry->table.c_str(), want.table.c_str()) != 0 ||
             indexColumns(db, entry->name) != indexColumns(reference.db.get(), want.name))) {
            index.difference = "it is not on " + want.table + "(" +
                               indexColumns(reference.db.get(), want.name).front() + ")";
            survey.outcome = worse(survey.outcome, Outcome::Differs);
            if (survey.message.empty()) survey.message = index.name + ": " + index.difference;
        }
        survey.indexes.push_back(std::move(index));
    }

    for (const SchemaEntry &entry : entries) {
        // SQLite makes these indexes itself for UNIQUE and PRIMARY KEY constraints. They come with
        // their table and are no addition.
        if (entry.name.rfind("sqlite_autoindex_", 0) == 0) continue;
        if (find(library, entry.type.c_str(), entry.name)) continue;
        // A right table has a name of the caller's choosing, so only its columns identify it. They
        // must match completely: one extra column makes the table an addition.
        if (entry.type == "table" && columnsOf(db, entry.name) == rightColumns) {
            TableState right;
            right.name = entry.name;
            right.present = true;
            survey.rightTables.push_back(std::move(right));
            continue;
        }
        survey.additions.push_back({entry.type, entry.name, entry.table});
    }
    // A file with tables, none of them the library's, is some other program's database.
    // One with no tables at all is a store before its first CreateTab.
    const bool otherTables =
        std::any_of(entries.begin(), entries.end(),
                    [](const SchemaEntry &entry) { return entry.type == "table"; });
    if (!anyLibraryTable && otherTables) {
        // This replaces an outcome set earlier, such as an index that differs, instead of going
        // through worse(). The early return skips COMMIT, and closing the connection ends the
        // transaction.
        survey.outcome = Outcome::NotAStore;
        survey.message = "none of the library's tables is in the file";
        survey.schemaRead = false;
        return survey;
    }

    auto countRows = [&](TableState &table) {
        progress.update("counting rows of " + table.name);
        // Right tables carry names chosen by callers, and a table's name cannot be bound as a
        // parameter, so it goes through identifier().
        Statement count(db, Sql("SELECT count(*) FROM ").identifier(table.name.c_str()).str());
        const int rc = count.step();
        if (rc == SQLITE_ROW) {
            table.rows = count.integer(0);
            return;
        }
        // rows stays -1 and the reason is kept with the table, so one unreadable table does not
        // prevent the others from being counted.
        table.error = sqlite3_errmsg(db);
        const Outcome outcome = outcomeOf(rc) == Outcome::Done ? Outcome::Failed : outcomeOf(rc);
        survey.outcome = worse(survey.outcome, outcome);
        if (survey.message.empty()) survey.message = table.name + ": " + table.error;
    };
    for (TableState &table : survey.tables)
        if (table.present) countRows(table);
    for (TableState &table : survey.rightTables) countRows(table);
    survey.pageSize = pragmaValue(db, "page_size");
    survey.pageCount = pragmaValue(db, "page_count");
    survey.freePages = pragmaValue(db, "freelist_count");
    if (integrity) checkIntegrity(db, survey, progress);
    // Nothing was written; this only ends the read transaction.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    progress.finish();
    return survey;
}

}  // namespace drelm::store
