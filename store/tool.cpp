// The command line of drelm-store (tool.h): parsing, --help, and each command's report
// as text or JSON.
#include "store/tool.h"

#include <cstring>

#include "DrelmSQLite.h"
#include "store/backup.h"
#include "store/json.h"
#include "store/recover.h"
#include "store/survey.h"

namespace drelm::store {

namespace {

// Printed with fputs, so a percent sign in it stands for itself. The exit codes listed must stay
// the numeric values of Outcome, because runTool returns int(outcome). The tests look for some of
// these phrases, such as "backup FILE DEST" and "Exit codes".
const char kHelp[] =
    "drelm-store " DRELM_SQLITE_VERSION
    ": checks, copies and describes a DrelmSQLite store (one SQLite file).\n"
    "\n"
    "Usage:\n"
    "  drelm-store [options] check FILE\n"
    "  drelm-store [options] stats FILE\n"
    "  drelm-store [options] backup FILE DEST\n"
    "  drelm-store [options] recover FILE DEST\n"
    "  drelm-store --help | --version\n"
    "\n"
    "Commands:\n"
    "  check FILE        SQLite's integrity check; the schema against the library's thirteen\n"
    "                    tables and its lookup indexes; what another program added (tables,\n"
    "                    columns, indexes, triggers, views); rows per table; free pages.\n"
    "                    A missing lookup index or table is healthy: the library makes it at\n"
    "                    CreateTab. Exits 0 only for a healthy store.\n"
    "  stats FILE        rows per table, page size and count, free pages, file size and the\n"
    "                    indexes, without the integrity check.\n"
    "  backup FILE DEST  a copy of the store made while its clients go on writing. The copy\n"
    "                    is one read of the file: while it lasts the clients' commits wait\n"
    "                    (their calls do not; their writes wait in the library until the copy\n"
    "                    ends). The copy passes SQLite's integrity check before it is given\n"
    "                    the name DEST, in one step; an existing DEST is kept unless --force.\n"
    "  recover FILE DEST every row SQLite's recovery reads from a damaged store, in a new store\n"
    "                    of the library's schema (right tables included, lookup indexes built),\n"
    "                    checked and given the name DEST in one step, as for backup. FILE is\n"
    "                    only read: the rows SQLite could not place in a table (its\n"
    "                    lost_and_found) and other programs' tables stay there, counted in the\n"
    "                    report. The directory needs free space of twice FILE's size.\n"
    "\n"
    "Options (anywhere on the line):\n"
    "  --json            the report as one JSON document on the output, errors included\n"
    "  --force           backup, recover: replace an existing DEST\n"
    "  --progress        a progress line on the error stream even when it is not a terminal\n"
    "  --quiet           no progress line\n"
    "  --                what follows are file names, even if they begin with '-'\n"
    "\n"
    "The tool writes nothing into FILE. Opening it, SQLite rolls back what a client that\n"
    "crashed left in the file's journal, as every program opening the file does.\n"
    "\n"
    "Exit codes:\n"
    "  0   healthy (check), or the work was done\n"
    "  1   damaged: SQLite's integrity check or a read found damage (a bad sector too)\n"
    "  2   not a store: not an SQLite database (or its header is damaged), or a database\n"
    "      without any of the library's tables\n"
    "  3   cannot open: no such file, not a file, no permission, or held by another\n"
    "      program for longer than 10 s\n"
    "  4   schema differs: a table of the library's has other columns than the library's,\n"
    "      or an index has the library's name and other columns\n"
    "  5   failed: the work could not be done (DEST exists, no room, a write failed, the\n"
    "      recovery failed)\n"
    "  64  the command line is wrong\n";

// The command line as parse() leaves it. A non-empty `error` is a usage error; the other members
// are then only what was gathered on the way. `files` keeps the order given: FILE first, then
// DEST.
struct CommandLine {
    std::string command;
    std::vector<std::string> files;
    bool json = false, force = false, progress = false, quiet = false, help = false,
         version = false;
    std::string error;
};

// Sorts the arguments in one pass, then checks the command, its number of files and --force
// against each other. Each check runs only while `error` is empty, so the first fault found is the
// one told. For {"check", "--", "-dashed.db"} the command is "check" and the one file
// "-dashed.db".
CommandLine parse(const std::vector<std::string> &args) {
    CommandLine line;
    bool filesOnly = false;
    for (const std::string &arg : args) {
        // A lone "-" is too short to be an option and is taken as a plain word; after "--" nothing
        // is read as an option.
        if (!filesOnly && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--")
                filesOnly = true;
            else if (arg == "--json")
                line.json = true;
            else if (arg == "--force")
                line.force = true;
            else if (arg == "--progress")
                line.progress = true;
            else if (arg == "--quiet")
                line.quiet = true;
            else if (arg == "--help" || arg == "-h")
                line.help = true;
            else if (arg == "--version")
                line.version = true;
            else if (line.error.empty())
                line.error = "unknown option " + arg;
        } else if (line.command.empty() && !filesOnly) {
            // The first plain word is the command, wherever the options stand. After "--" a word
            // can only be a file, so a line that begins with "--" ends with "no command".
            line.command = arg;
        } else {
            line.files.push_back(arg);
        }
    }
    // Help and version are answered whatever else is on the line, so the command and its files are
    // not checked for them.
    if (line.help || line.version || !line.error.empty()) return line;
    size_t files = 0;
    if (line.command == "check" || line.command == "stats")
        files = 1;
    else if (line.command == "backup" || line.command == "recover")
        files = 2;
    else if (line.command.empty())
        line.error = "no command";
    else
        line.error = "unknown command " + line.command;
    // {"check", path, path} has two files where check takes one, and gives "check takes FILE". An
    // unknown command has its error already and skips this test, since `files` is still 0 for it.
    if (line.error.empty() && line.files.size() != files)
        line.error = line.command + " takes " + (files == 1 ? "FILE" : "FILE DEST");
    // The commands that take two files are the ones that write a DEST, so the count tells whether
    // --force has a meaning.
    if (line.error.empty() && line.force && files != 2)
        line.error = "--force is for backup and recover";
    // With `error` empty and neither help nor version asked for, files[0] exists, and files[1] too
    // for backup and recover. runTool indexes them without another test.
    return line;
}

// The status word of an outcome in a report.
std::string statusOf(const std::string &command, Outcome outcome) {
    // Only check may say "healthy": stats reaches Done without the integrity check, so it says
    // "ok".
    if (outcome == Outcome::Done) return command == "check" ? "healthy" : "ok";
    return outcomeName(outcome);
}

// Adds the survey's members to the object the caller has open and leaves it open, so that runTool
// can add the status, exit code and message after them.
void jsonSurvey(JsonWriter &json, const Survey &survey) {
    // Left out altogether when the check was not run, so a reader can tell "not checked" from a
    // list of findings; stats has no such key.
    if (survey.checkedIntegrity) {
        json.beginArray("integrity");
        for (const std::string &finding : survey.integrity) json.text(finding);
        json.endArray();
    }
    json.number("page_size", survey.pageSize)
        .number("page_count", survey.pageCount)
        .number("free_pages", survey.freePages)
        .number("file_bytes", survey.fileBytes);
    // The library's tables and the right tables share one shape. "error" and "difference" are
    // there only when they have something to say, while "added_columns" is there even when empty.
    auto tables = [&json](const char *key, const std::vector<TableState> &list) {
        json.beginArray(key);
        for (const TableState &table : list) {
            json.beginObject().text("name", table.name).boolean("present", table.present);
            // A negative count means the rows are not known. It becomes null, not 0, so that a
            // missing table is not taken for an empty one.
            if (table.rows >= 0)
                json.number("rows", table.rows);
            else
                json.null("rows");
            if (!table.error.empty()) json.text("error", table.error);
            if (!table.difference.empty()) json.text("difference", table.difference);
            json.beginArray("added_columns");
            for (const std::string &column : table.addedColumns) json.text(column);
            json.endArray().endObject();
        }
        json.endArray();
    };
    tables("tables", survey.tables);
    tables("right_tables", survey.rightTables);
    json.beginArray("indexes");
    for (const IndexState &index : survey.indexes) {
        json.beginObject()
            .text("name", index.name)
            .text("table", index.table)
            .boolean("present", index.present);
        if (!index.difference.empty()) json.text("difference", index.difference);
        json.endObject();
    }
    // For an added table or view, "table" repeats its own name; for an index or trigger it is the
    // table it belongs to.
    json.endArray().beginArray("added");
    for (const Addition &addition : survey.additions)
        json.beginObject()
            .text("type", addition.type)
            .text("name", addition.name)
            .text("table", addition.table)
            .endObject();
    json.endArray();
}

// The same survey as jsonSurvey, for a reader at a terminal. It is printed for a damaged store too
// when its schema could be read; runTool then adds the error line on the other stream.
void printSurvey(std::FILE *out, const std::string &command, const Survey &survey) {
    std::fprintf(out, "%s: %s\n", survey.path.c_str(), statusOf(command, survey.outcome).c_str());
    if (survey.checkedIntegrity) {
        // The first finding stands on the heading's line and the others are indented below it. A
        // healthy store has the single finding "ok", which gives "integrity: ok".
        std::fprintf(out, "integrity: %s\n",
                     survey.integrity.empty() ? "" : survey.integrity[0].c_str());
        for (size_t i = 1; i < survey.integrity.size(); ++i)
            std::fprintf(out, "  %s\n", survey.integrity[i].c_str());
    }
    std::fprintf(out, "pages: %lld of %lld bytes, %lld free; file of %lld bytes\n",
                 (long long)survey.pageCount, (long long)survey.pageSize,
                 (long long)survey.freePages, (long long)survey.fileBytes);
    std::fprintf(out, "%-18s %12s\n", "table", "rows");
    // A missing table has no row count either, so `present` must be tested first; otherwise it
    // would be shown with "?" as a table whose rows could not be read. A difference gets a line of
    // its own below the row count.
    auto tableLine = [out](const TableState &table) {
        if (!table.present)
            std::fprintf(out, "%-18s %12s  missing (CreateTab makes it)\n", table.name.c_str(),
                         "-");
        else if (table.rows < 0)
            std::fprintf(out, "%-18s %12s  %s\n", table.name.c_str(), "?", table.error.c_str());
        else
            std::fprintf(out, "%-18s %12lld\n", table.name.c_str(), (long long)table.rows);
        if (!table.difference.empty())
            std::fprintf(out, "%-18s %12s  differs: %s\n", "", "", table.difference.c_str());
    };
    for (const TableState &table : survey.tables) tableLine(table);
    if (!survey.rightTables.empty()) std::fprintf(out, "right tables:\n");
    for (const TableState &table : survey.rightTables) tableLine(table);
    std::fprintf(out, "indexes:\n");
    for (const IndexState &index : survey.indexes) {
        const std::string state = !index.present             ? "missing (CreateTab makes it)"
                                  : index.difference.empty() ? "present"
                                                             : "differs: " + index.difference;
        std::fprintf(out, "  %-26s on %-15s %s\n", index.name.c_str(), index.table.c_str(),
                     state.c_str());
    }
    // Indexes of another program are shown here beside the library's, and once more in the list of
    // additions below.
    for (const Addition &addition : survey.additions)
        if (addition.type == "index")
            std::fprintf(out, "  %-26s on %-15s added by another program\n", addition.name.c_str(),
                         addition.table.c_str());
    // The heading is printed by whichever of the two loops below finds something first, and not at
    // all when nothing was added.
    bool headed = false;
    auto head = [&] {
        if (!headed) std::fprintf(out, "added by another program:\n");
        headed = true;
    };
    for (const Addition &addition : survey.additions) {
        head();
        if (addition.type == "table" || addition.type == "view")
            std::fprintf(out, "  %s %s\n", addition.type.c_str(), addition.name.c_str());
        else
            std::fprintf(out, "  %s %s on %s\n", addition.type.c_str(), addition.name.c_str(),
                         addition.table.c_str());
    }
    // Added columns are kept with their table and not in `additions`, so they need a pass of their
    // own. The column's text carries its type, as in "column reviewer TEXT of log_tab".
    for (const TableState &table : survey.tables)
        for (const std::string &column : table.addedColumns) {
            head();
            std::fprintf(out, "  column %s of %s\n", column.c_str(), table.name.c_str());
        }
}

// Called whatever the outcome was, so these keys are in the document of a failed backup too.
void jsonBackup(JsonWriter &json, const BackupResult &result) {
    json.number("pages", result.pages)
        .number("page_size", result.pageSize)
        .number("read_seconds", result.readSeconds)
        .number("seconds", result.seconds);
}

// Called only for a recovery that was done. "unread" appears only when SQLite found no database to
// read in FILE; the new store is then empty, but the outcome is still Done.
void jsonRecovery(JsonWriter &json, const RecoverResult &result) {
    json.beginArray("tables");
    for (const RecoveredTable &table : result.recovery.tables)
        json.beginObject().text("name", table.name).number("rows", table.rows).endObject();
    json.endArray()
        .number("placed", result.recovery.placed)
        .number("lost_and_found", result.recovery.lostAndFound);
    if (!result.recovery.unread.empty()) json.text("unread", result.recovery.unread);
    json.beginArray("left_out");
    for (const std::string &name : result.recovery.leftOut) json.text(name);
    json.endArray().number("seconds", result.seconds);
}

void printRecovery(std::FILE *out, const std::string &file, const std::string &dest,
                   const RecoverResult &result) {
    std::fprintf(out, "%s: recovered into %s in %.2f s\n", file.c_str(), dest.c_str(),
                 result.seconds);
    std::fprintf(out, "%-18s %12s\n", "table", "rows");
    for (const RecoveredTable &table : result.recovery.tables)
        std::fprintf(out, "%-18s %12lld\n", table.name.c_str(), (long long)table.rows);
    if (!result.recovery.unread.empty())
        std::fprintf(out, "SQLite read no database in %s (%s): the new store is empty\n",
                     file.c_str(), result.recovery.unread.c_str());
    // Told only when it happened, unlike the count of rows left behind, which is printed even when
    // it is 0.
    if (result.recovery.placed > 0)
        std::fprintf(out, "rows given back to tables whose schema was lost: %lld\n",
                     (long long)result.recovery.placed);
    std::fprintf(out, "rows SQLite could not place in a table (left in %s): %lld\n", file.c_str(),
                 (long long)result.recovery.lostAndFound);
    for (const std::string &name : result.recovery.leftOut)
        std::fprintf(out, "table %s of another program: left in %s\n", name.c_str(), file.c_str());
}

}  // namespace

// Runs one command line and returns its exit code. Both streams stay the caller's: they are
// written to, never closed here. With --json nothing but the document may go to `out`, which is
// why each text report below is guarded by !line.json.
int runTool(const std::vector<std::string> &args, std::FILE *out, std::FILE *err,
            bool errIsTerminal) {
    const CommandLine line = parse(args);
    if (line.help) {
        std::fputs(kHelp, out);
        return 0;
    }
    if (line.version) {
        std::fprintf(out, "drelm-store %s (SQLite %s)\n", DRELM_SQLITE_VERSION,
                     sqlite3_libversion());
        return 0;
    }
    // A usage error is told as text on `err` even with --json, since there is no command whose
    // report could be given.
    if (!line.error.empty()) {
        std::fprintf(err, "drelm-store: %s (drelm-store --help tells more)\n", line.error.c_str());
        return int(Outcome::Usage);
    }

    // --quiet wins over both --progress and a terminal; without it, either of the two turns the
    // progress line on.
    Progress progress(err, !line.quiet && (line.progress || errIsTerminal), errIsTerminal);
    const std::string &file = line.files[0];
    Outcome outcome;
    std::string message;
    // The document is built in text mode as well and simply not printed, so the commands need no
    // separate path for it. Its object stays open until the outcome is known.
    JsonWriter json;
    json.beginObject().text("command", line.command).text("file", file);
    if (line.command == "backup") {
        BackupOptions options;
        options.replace = line.force;
        const BackupResult result = backupStore(file, line.files[1], options, progress);
        outcome = result.outcome;
        message = result.message;
        json.text("dest", line.files[1]);
        jsonBackup(json, result);
        if (!line.json && outcome == Outcome::Done)
            std::fprintf(out,
                         "%s: copied to %s, %lld pages of %lld bytes in %.2f s (held for %.2f s)\n",
                         file.c_str(), line.files[1].c_str(), (long long)result.pages,
                         (long long)result.pageSize, result.seconds, result.readSeconds);
    } else if (line.command == "recover") {
        const RecoverResult result = recoverInto(file, line.files[1], line.force, progress);
        outcome = result.outcome;
        message = result.message;
        json.text("dest", line.files[1]);
        // A failed recovery has no figures to report: its document holds the command, the two
        // files, the status, the exit code and any message.
        if (outcome == Outcome::Done) {
            jsonRecovery(json, result);
            if (!line.json) printRecovery(out, file, line.files[1], result);
        }
    } else {
        // parse() has refused every other command, so this is check or stats. They differ in the
        // second argument, which asks for the integrity check.
        const Survey survey = surveyStore(file, line.command == "check", progress);
        outcome = survey.outcome;
        message = survey.message;
        // Decided by what could be read and not by the outcome: a store that is damaged or whose
        // schema differs still gets its tables and indexes described.
        if (survey.schemaRead) {
            jsonSurvey(json, survey);
            if (!line.json) printSurvey(out, line.command, survey);
        }
    }
    // Progress and the error line below share `err`, so progress is finished before that line is
    // written.
    progress.finish();
    if (line.json) {
        // The same number that is returned as the exit code, so a script may read either.
        json.text("status", statusOf(line.command, outcome)).number("exit", int64_t(outcome));
        if (!message.empty()) json.text("message", message);
        json.endObject();
        std::fprintf(out, "%s\n", json.str().c_str());
    } else if (outcome != Outcome::Done) {
        std::fprintf(err, "drelm-store: %s: %s: %s\n", file.c_str(), outcomeName(outcome),
                     message.c_str());
    }
    std::fflush(out);
    return int(outcome);
}

}  // namespace drelm::store
