// The rule for when a commit is due, asked by the worker and by callers, and the
// back-off after failures.
#include "frame/commit_policy.h"

#include <algorithm>

#include "frame/connection.h"

namespace drelm {

Clock::duration policy::backoff(int failures) {
    auto pause = kCommitInterval * (1 << std::min(std::max(failures, 1) - 1, 7));
    return std::min<Clock::duration>(pause, kLongestPause);
}

bool DbConnection::commitOverdue(Clock::time_point now) const {
    // Nothing applied of what waits: nothing to commit yet.
    if ((replayPending() && !replaying()) || now < retryNotBefore_) return false;
    if (log_.empty()) {
        // A transaction that has only read holds the file's read lock, which keeps
        // every other connection from committing: it is ended on the same schedule.
        return sqlite3_txn_state(db_, nullptr) == SQLITE_TXN_READ &&
               now >= lastCommitTime() + policy::kCommitInterval;
    }
    return now >= commitDue(Committer::Caller);
}

Clock::time_point DbConnection::commitDue(Committer who) const {
    // A part applied again is committed as soon as it is there, so that the writes
    // waiting behind it follow.
    if (replaying()) return Clock::time_point();
    const Clock::time_point interval = lastCommitTime() + policy::kCommitInterval;
    const Clock::time_point since = uncommittedSince();
    const bool quietSpell = since != Clock::time_point() && since >= interval;
    const Clock::time_point first = quietSpell ? since : interval;
    // The worker goes first after a quiet spell, a caller in a stream.
    const bool late = (who == Committer::Worker) != quietSpell;
    return late ? first + policy::kWorkerLateness : first;
}

}  // namespace drelm
