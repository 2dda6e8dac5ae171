// Opening the user's file, statements and outcomes (open_store.h).
#include "store/open_store.h"

#include <iterator>

#include "store/files.h"

namespace drelm::store {

namespace {

// How long a read waits for a client's commit to let the file go.
constexpr int kBusyTimeoutMs = 10000;

}  // namespace

namespace {

// Each outcome's word in a report, the least serious first.
struct OutcomeInfo {
    Outcome outcome;
    const char *name;
};
// A row's position is its severity, which is not the order of the exit codes: Differs exits with 4
// but ranks 1, below Damaged, which exits with 1 and ranks 2. An Outcome added to the enum needs a
// row here, or it ranks and reads as "ok".
constexpr OutcomeInfo kOutcomes[] = {
    {Outcome::Done, "ok"},         {Outcome::Differs, "schema differs"},
    {Outcome::Damaged, "damaged"}, {Outcome::NotAStore, "not a store"},
    {Outcome::Failed, "failed"},   {Outcome::CannotOpen, "cannot open"},
    {Outcome::Usage, "usage"},
};

size_t severity(Outcome outcome) {
    for (size_t i = 0; i < std::size(kOutcomes); ++i)
        if (kOutcomes[i].outcome == outcome) return i;
    return 0;
}

}  // namespace

const char *outcomeName(Outcome outcome) {
    return kOutcomes[severity(outcome)].name;
}

// Compares the ranks in kOutcomes, not the enum's numbers: worse(Differs, Damaged) is Damaged,
// although 4 is greater than 1.
Outcome worse(Outcome a, Outcome b) {
    return severity(a) >= severity(b) ? a : b;
}

// The low byte of an extended SQLite code is its primary code: SQLITE_IOERR_READ is 266, and 266 &
// 0xff is 10, SQLITE_IOERR.
Outcome outcomeOf(int rc) {
    switch (rc & 0xff) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return Outcome::Done;
        case SQLITE_CORRUPT:
            return Outcome::Damaged;
        case SQLITE_NOTADB:
            return Outcome::NotAStore;
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Outcome::CannotOpen;
        // Telling the read errors apart needs the full code, so this case depends on openWith
        // having switched extended result codes on.
        case SQLITE_IOERR:
            // A sector that cannot be read is damage as the user sees it.
            if (rc == SQLITE_IOERR_READ || rc == SQLITE_IOERR_SHORT_READ) return Outcome::Damaged;
            return Outcome::Failed;
        default:
            return Outcome::Failed;
    }
}

// The old connection is closed before the new one is taken over. Without the self check, an object
// assigned to itself would close its handle and then lose it.
Db &Db::operator=(Db &&other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

namespace {

Opened openWith(const std::string &path, int flags) {
    Opened opened;
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    // SQLite usually hands back a connection even when opening fails, and that one must be closed
    // too, so Db owns it before rc is looked at.
    opened.db = Db(db);
    if (rc != SQLITE_OK) {
        opened.outcome = outcomeOf(rc);
        if (opened.outcome == Outcome::Done) opened.outcome = Outcome::CannotOpen;
        // The text belongs to the connection, so it is copied before the next line closes it. With
        // no connection at all, only the code's general text is left.
        opened.message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        opened.db = Db();
        return opened;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return opened;
}

}  // namespace

Opened openStore(const std::string &path) {
    switch (pathKind(path)) {
        case PathKind::Missing:
            return {Db(), Outcome::CannotOpen, "no such file"};
        case PathKind::Directory:
            return {Db(), Outcome::CannotOpen, "a directory, not a file"};
        case PathKind::Other:
            return {Db(), Outcome::CannotOpen, "not a regular file"};
        // A path whose kind could not be told is left for SQLite to accept or refuse.
        case PathKind::Unknown:
        case PathKind::File:
            break;
    }
    Opened opened = openWith(path, SQLITE_OPEN_READWRITE);
    if (opened.outcome == Outcome::CannotOpen) opened = openWith(path, SQLITE_OPEN_READONLY);
    if (opened.outcome != Outcome::Done) return opened;
    // Opening reads little or nothing of the file. This first query makes SQLite read the header
    // and the schema, so a foreign, damaged or locked file shows up here.
    Statement schema(opened.db.get(), "SELECT count(*) FROM sqlite_schema");
    const int rc = schema.step();
    // count(*) gives one row even for an empty schema, so anything other than a row is a failure.
    if (rc != SQLITE_ROW) {
        opened.outcome = outcomeOf(rc);
        if (opened.outcome == Outcome::Done) opened.outcome = Outcome::Failed;
        opened.message = sqlite3_errmsg(opened.db.get());
        if (opened.outcome == Outcome::NotAStore)
            opened.message += " (another kind of file, or a store whose header is damaged)";
        else if (opened.outcome == Outcome::Damaged)
            opened.message = "the schema cannot be read: " + opened.message;
    }
    return opened;
}

Opened openNew(const std::string &path) {
    return openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

std::string integrityFindings(const std::string &path) {
    Opened made = openStore(path);
    if (made.outcome != Outcome::Done) return made.message;
    Statement check(made.db.get(), "PRAGMA integrity_check(10)");
    std::string findings;
    int rc;
    while ((rc = check.step()) == SQLITE_ROW) {
        // A sound file gives the single row "ok", which must not count as a finding.
        if (check.text(0) == "ok") continue;
        findings += (findings.empty() ? "" : "; ") + check.text(0);
    }
    // A check that broke off adds its error, so that an incomplete run cannot return the empty
    // string that means a pass.
    if (rc != SQLITE_DONE)
        findings += (findings.empty() ? "" : "; ") + std::string(sqlite3_errmsg(made.db.get()));
    return findings;
}

// statement_ must stay declared before rc_: members are initialised in that order, and the other
// way round its nullptr would overwrite the statement prepared here.
Statement::Statement(sqlite3 *db, const std::string &sql)
    : rc_(sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &statement_, nullptr)) {}

int Statement::step() {
    if (rc_ != SQLITE_OK) return rc_;
    return sqlite3_step(statement_);
}

std::string Statement::text(int column) const {
    const unsigned char *value = sqlite3_column_text(statement_, column);
    return value ? reinterpret_cast<const char *>(value) : "";
}

}  // namespace drelm::store
