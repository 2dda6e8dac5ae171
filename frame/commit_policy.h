// When writes become durable: every internal timing constant of the commit path, the
// rule for when a commit is due, and the one back-off after failures.
//
// The life of a write. A modifying call runs its statement inside the handle's open
// transaction and logs it (frame/write_log.h) before it returns 0; the write is then
// seen by every call on the handle, but only in memory. The first write after a quiet
// spell wakes the commit worker (frame/worker.cpp), which commits at once; in a stream
// of writes the caller that finds kCommitInterval over commits on its way out, and the
// worker kWorkerLateness after that if no call came. A commit syncs the file, deletes
// the journal and syncs the directory (synchronous=EXTRA): from then on the write
// survives a crash and a power cut. A crash before it loses the writes since the last
// commit, the file staying intact (SQLite's rollback journal). A commit that fails
// because another connection holds the file is tried again (the worker waits
// kWorkerBusyMs per try, a caller kCallerBusyMs); one that SQLite rolls back (a full
// disk, an I/O error) leaves the logged writes to be applied again, a part at a time,
// backoff() apart, until they commit; one reported failed that reached the file all
// the same is recognised by its own file calls and not applied twice
// (frame/commit_vfs.h). DisConnect commits what is pending, or says -1.
#pragma once

#include <chrono>
#include <cstddef>

namespace drelm {

using Clock = std::chrono::steady_clock;

namespace policy {

// Writes are committed at most once per interval; the first after a quiet spell at
// once.
constexpr std::chrono::milliseconds kCommitInterval{10};
// While callers keep calling, the one that finds the interval over makes the commit:
// the worker, which may run at a lower priority than they do, then stays out of the
// lock, and comes in this late only when no call came to do it. The first change
// after a quiet spell is the worker's to commit at once; a caller makes that commit
// only when the worker has not made it within this time either.
constexpr std::chrono::milliseconds kWorkerLateness{4};
// A change that no other call follows within this long is the worker's to commit then,
// interval or not: the interval gathers the changes of a stream of calls into one
// commit, and a lone change has no stream to wait for.
constexpr std::chrono::milliseconds kLoneChange{1};
// The worker's commit waits only this long for another connection's lock (long enough
// for the other handles' read-only transactions, ended within an interval, to let go),
// and while that connection keeps the file it tries again one interval later, as often
// as it takes: callers run between the attempts instead of waiting out the whole busy
// timeout behind it.
constexpr int kWorkerBusyMs = 50;
// A commit made by a caller in the worker's place waits no longer than this for other
// connections: the worker tries again.
constexpr int kCallerBusyMs = 2;
// A connection waiting for another one's lock sleeps this long between attempts:
// short and fixed, so that a lock given up is taken within about this time by
// whichever waiter comes first, instead of by the connection that just gave it up.
constexpr std::chrono::milliseconds kBusySleep{1};
// After a commit that held the write lock, while other connections may be waiting for
// the file, new writes are kept back this long so that a waiter can take the lock.
constexpr std::chrono::microseconds kYield{1500};
// Contention seen this recently makes every commit yield; without it, one commit in
// kYieldEvery yields, so that a waiter that never got in gets its chance.
constexpr std::chrono::seconds kContentionMemory{1};
constexpr unsigned kYieldEvery = 8;
// A thread that has waited this long for a handle's lock is handed it at the next
// release, before any newcomer; among threads that keep coming back for it, at most
// one is handed it per this time (frame/handle_lock.h).
constexpr std::chrono::microseconds kLockPatience{200};
// Writes applied again after a failed commit are committed in parts of at most this
// many, so that a replay never needs much more free space than one part.
constexpr size_t kReplayPart = 256;
// After failures in a row, attempts come one interval apart, then twice as far each
// time, up to this.
constexpr std::chrono::milliseconds kLongestPause{1000};

// The pause after `failures` failures in a row (at least one).
Clock::duration backoff(int failures);

}  // namespace policy
}  // namespace drelm
