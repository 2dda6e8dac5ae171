// SQLite's busy and progress handlers for a connection.
#include "frame/busy_wait.h"

#include "frame/platform.h"

namespace drelm {

void BusyWait::install(sqlite3 *db, const HandleLock *lock, Reporter *reporter) {
    db_ = db;
    lock_ = lock;
    reporter_ = reporter;
    limitMs_ = DRELM_SQLITE_BUSY_TIMEOUT_MS;
    sqlite3_busy_handler(db, onBusy, this);
    sqlite3_progress_handler(db, kProgressSteps, onProgress, this);
}

int BusyWait::onBusy(void *self, int attempts) {
    auto *busy = static_cast<BusyWait *>(self);
    Clock::time_point now = Clock::now();
    busy->contendedAt_ = now;
    // Within an open transaction that has written, the only wait before its commit is
    // SQLite's for the exclusive lock to spill its page cache to the file; refused, it
    // keeps the pages in memory and tries again at a later page, so it does not wait.
    // The commit itself runs with the autocommit flag set again.
    if (!sqlite3_get_autocommit(busy->db_) &&
        sqlite3_txn_state(busy->db_, nullptr) == SQLITE_TXN_WRITE)
        return 0;
    if (attempts == 0)
        busy->start_ = now;
    else
        busy->spent_ += now - busy->slept_;
    if (busy->givesWay_ && busy->lock_ && busy->lock_->contended()) return 0;
    if (now - busy->start_ >= std::chrono::milliseconds(busy->limitMs_) ||
        busy->spent_ >= std::chrono::milliseconds(DRELM_SQLITE_BUSY_TIMEOUT_MS)) {
        busy->reporter_->note("busy-timeout", SQLITE_BUSY,
                              "another connection held the file too long");
        return 0;
    }
    sleepFor(policy::kBusySleep);
    busy->slept_ = Clock::now();
    busy->spent_ += busy->slept_ - now;
    return 1;
}

int BusyWait::onProgress(void *self) {
    auto *busy = static_cast<BusyWait *>(self);
    const Clock::time_point now = Clock::now();
    if (busy->runStarted_ == Clock::time_point()) {
        busy->runStarted_ = now;
        busy->spentAtRun_ = busy->spent_;
        return 0;
    }
    const Clock::duration ran = now - busy->runStarted_ - (busy->spent_ - busy->spentAtRun_);
    if (ran <= busy->runLimit_) return 0;
    busy->reporter_->note("too-long", SQLITE_INTERRUPT,
                          "a statement ran longer than DRELM_SQLITE_RUN_TIMEOUT_MS: stopped");
    return 1;
}

}  // namespace drelm
