// The online copy (backup.h).
#include "store/backup.h"

#include <chrono>

#include "store/files.h"

namespace drelm::store {

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system's wall time during a long copy does not
// bend the figure.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Page counts and times stay at zero in a result built here; a caller that wants a time in it sets
// it afterwards.
BackupResult failure(Outcome outcome, std::string message) {
    BackupResult result;
    result.outcome = outcome;
    result.message = std::move(message);
    return result;
}

// Copies every page of `from` into `to` inside the read transaction the caller holds.
BackupResult copyPages(sqlite3 *from, sqlite3 *to, const BackupOptions &options,
                       Progress &progress) {
    BackupResult result;
    {
        // The block ends the statement before the backup starts. A failed query leaves pageSize at
        // 0 and does not stop the copy.
        Statement pageSize(from, "PRAGMA page_size");
        if (pageSize.step() == SQLITE_ROW) result.pageSize = pageSize.integer(0);
    }
    // SQLite records a failed init on the destination handle, which is why the message is read
    // from `to`.
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) return failure(Outcome::Failed, sqlite3_errmsg(to));
    int rc;
    // SQLITE_OK means pages remain; the step that copies the last ones returns SQLITE_DONE and
    // ends the loop. With 2500 pages and 1024 per step the body runs twice, at 1024 and 2048, so a
    // store that fits in one step never reaches afterStep. A busy or locked result also ends the
    // loop, without a retry.
    while ((rc = sqlite3_backup_step(backup, options.pagesPerStep)) == SQLITE_OK) {
        const int total = sqlite3_backup_pagecount(backup);
        progress.update("copying pages", total - sqlite3_backup_remaining(backup), total);
        if (options.afterStep) options.afterStep();
    }
    // Read before sqlite3_backup_finish, which frees the backup object.
    result.pages = sqlite3_backup_pagecount(backup);
    sqlite3_backup_finish(backup);
    progress.finish();
    if (rc != SQLITE_DONE) {
        // The destination's own error, else the source's (a damaged page met on the way).
        const int own = sqlite3_errcode(to);
        const bool destination = own != SQLITE_OK && own != SQLITE_DONE;
        Outcome outcome = outcomeOf(rc);
        if (outcome == Outcome::Done || destination) outcome = Outcome::Failed;
        return failure(outcome, std::string(destination ? "writing the copy: " : "reading: ") +
                                    sqlite3_errstr(rc));
    }
    return result;
}

}  // namespace

BackupResult backupStore(const std::string &source, const std::string &dest,
                         const BackupOptions &options, Progress &progress) {
    const Clock::time_point start = Clock::now();
    // Tested before any work so that a hopeless DEST fails at once. Without `replace`,
    // moveIntoPlace tests again at the end, since a file may appear there during the copy.
    const std::string problem = destProblem(dest, options.replace);
    if (!problem.empty()) return failure(Outcome::Failed, problem);

    Opened from = openStore(source);
    if (from.outcome != Outcome::Done) return failure(from.outcome, from.message);
    // Being in DEST's own directory lets the final move be a plain rename. From here on each
    // failure path removes the scratch file and its journal.
    const std::string scratch = scratchBeside(dest);
    Opened to = openNew(scratch);
    if (to.outcome != Outcome::Done) {
        removeWithJournal(scratch);
        return failure(Outcome::Failed, scratch + ": " + to.message);
    }

    // The read that holds the file for the whole copy. BEGIN alone takes no lock; the
    // first read does, waiting (the busy timeout) for a commit under way to end.
    BackupResult result;
    sqlite3_exec(from.db.get(), "BEGIN", nullptr, nullptr, nullptr);
    {
        // The explicit BEGIN keeps the read lock after this statement ends; without it the lock
        // would go with the statement.
        Statement read(from.db.get(), "SELECT count(*) FROM sqlite_schema");
        const int rc = read.step();
        if (rc != SQLITE_ROW) {
            // A count always yields a row, so even an rc that maps to Done is a failure here; left
            // as Done, it would let the copy start.
            result = failure(outcomeOf(rc) == Outcome::Done ? Outcome::Failed : outcomeOf(rc),
                             sqlite3_errmsg(from.db.get()));
        }
    }
    if (result.outcome == Outcome::Done) {
        // Started after the first read, so waiting for another client's commit counts in `seconds`
        // but not in `readSeconds`.
        const Clock::time_point readStart = Clock::now();
        result = copyPages(from.db.get(), to.db.get(), options, progress);
        // Set after the call because the assignment above replaces the whole result.
        result.readSeconds = secondsSince(readStart);
    }
    sqlite3_exec(from.db.get(), "COMMIT", nullptr, nullptr, nullptr);
    // Both handles are dropped before the scratch file is checked, moved or removed; Windows
    // generally refuses to move or delete an open database.
    from.db = Db();
    to.db = Db();  // the copy's last commit, made by its final step, synced the file
    progress.finish();
    if (result.outcome != Outcome::Done) {
        removeWithJournal(scratch);
        return result;
    }

    progress.update("checking the copy");
    // A page-by-page copy carries the source's damage with it, so findings here are reported
    // against the store.
    const std::string findings = integrityFindings(scratch);
    progress.finish();
    if (!findings.empty()) {
        removeWithJournal(scratch);
        return failure(Outcome::Damaged, "the copy fails SQLite's integrity check (" + findings +
                                             "): the store is damaged");
    }
    const std::string moved = moveIntoPlace(scratch, dest, options.replace);
    if (!moved.empty()) {
        removeWithJournal(scratch);
        return failure(Outcome::Failed, dest + ": " + moved);
    }
    result.seconds = secondsSince(start);
    return result;
}

}  // namespace drelm::store
