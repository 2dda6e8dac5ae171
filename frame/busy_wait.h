// How long a connection waits, and lets a statement run. Another connection's lock on
// the file is waited for in short fixed sleeps (SQLite's busy handler), up to a bound
// for one wait and up to the busy timeout for all the waits of one call, since the
// handle's lock is held through them all: a commit that waits, then a write whose
// statement waits again, must not add up to several timeouts. A statement may run for
// DRELM_SQLITE_RUN_TIMEOUT_MS, its waits not counted (SQLite's progress handler looks
// every few thousand steps): one that runs longer, such as another program's trigger
// that never ends, is stopped with SQLITE_INTERRUPT.
#pragma once

#include <sqlite3.h>

#include "DrelmSQLite.h"
#include "frame/commit_policy.h"
#include "frame/handle_lock.h"
#include "frame/report.h"

namespace drelm {

class BusyWait {
  public:
    // Steps of SQLite's machine between two looks at the running statement's time.
    static constexpr int kProgressSteps = 2000;

    // Installs the busy and progress handlers on `db`; `lock` is the handle's (null:
    // none), the waits that run out are reported to `reporter`.
    void install(sqlite3 *db, const HandleLock *lock, Reporter *reporter);
    // A call begins: the whole busy budget, the run bound, and no giving way.
    void startCall() {
        nowKnown_ = false;
        spent_ = Clock::duration(0);
        givesWay_ = false;
        runLimit_ = std::chrono::milliseconds(DRELM_SQLITE_RUN_TIMEOUT_MS);
    }
    // Work that can wait for a later try (the commit worker's): a wait for another
    // connection's lock ends at once while a thread waits for the handle. Until the
    // next startCall.
    void giveWay() { givesWay_ = true; }
    // The statements of this call may run as long as they take. Until the next
    // startCall.
    void runUnbounded() { runLimit_ = Clock::duration::max(); }
    // The next statement's waits end after `ms` (-1: what is left of the budget).
    void boundNextWait(int ms) { limitMs_ = ms >= 0 ? ms : DRELM_SQLITE_BUSY_TIMEOUT_MS; }
    // A statement starts to run. Its time is counted from the progress handler's first
    // look, a few thousand steps in, so that a statement that ends before reads no
    // clock.
    void startRun() {
        runStarted_ = Clock::time_point();
        nowKnown_ = false;
    }
    // The time after the statement that ran last, read from the clock once however
    // many parts of the call ask (a write's bookkeeping, the commit policy after it).
    Clock::time_point now() {
        if (!nowKnown_) {
            now_ = Clock::now();
            nowKnown_ = true;
        }
        return now_;
    }
    // When another connection's lock was last found taken.
    Clock::time_point contendedAt() const { return contendedAt_; }

  private:
    static int onBusy(void *self, int attempts);
    static int onProgress(void *self);

    sqlite3 *db_ = nullptr;
    const HandleLock *lock_ = nullptr;
    Reporter *reporter_ = nullptr;
    int limitMs_ = DRELM_SQLITE_BUSY_TIMEOUT_MS;  // bound of the current wait
    Clock::time_point start_{};                   // when the current wait began
    Clock::time_point slept_{};                   // when its last sleep ended
    Clock::duration spent_{0};                    // waited so far in the current call
    Clock::time_point contendedAt_{};
    bool givesWay_ = false;
    Clock::duration runLimit_{std::chrono::milliseconds(DRELM_SQLITE_RUN_TIMEOUT_MS)};
    Clock::time_point runStarted_{};  // the epoch until the first look
    Clock::duration spentAtRun_{0};
    Clock::time_point now_{};
    bool nowKnown_ = false;
};

}  // namespace drelm
