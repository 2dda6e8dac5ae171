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
               now >= lastEndTime() + policy::kCommitInterval;
    }
    return now >= commitDue(Committer::Caller);
}

Clock::time_point DbConnection::commitDue(Committer who) const {
    // A part applied again is committed as soon as it is there, so that the writes
    // waiting behind it follow.
    if (replaying()) return Clock::time_point();
    const Clock::time_point since = uncommittedSince();
    const bool worker = who == Committer::Worker;
    if (since == Clock::time_point())
        return lastEndTime() + policy::kCommitInterval +
               (worker ? Clock::duration(policy::kWorkerLateness) : Clock::duration(0));
    const Clock::time_point interval = lastCommitTime() + policy::kCommitInterval;
    const bool quietSpell = since >= interval;
    const Clock::time_point first = quietSpell ? since : interval;
    // The worker goes first after a quiet spell, a caller in a stream.
    if (worker != quietSpell) {
        // No caller comes after a lone change: the worker does not wait for one.
        const Clock::time_point late = first + policy::kWorkerLateness;
        return worker ? std::min(late, lastChangeTime() + policy::kLoneChange) : late;
    }
    return first;
}

}  // namespace drelm
