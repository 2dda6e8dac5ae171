// The lock of a handle: every call and the commit worker hold it for their work on the
// connection. It is re-entrant, records its owner (so that code needing it held can
// assert so), and bounds how long a thread waits for it.
//
// A plain mutex lets a thread that releases the lock take it back at once, again and
// again, while another waits: on a handle that many threads share, a list view or an
// alarm handler could stall for a fifth of a second behind a stream of adds. A strict
// queue bounds the wait but hands every release to a sleeping thread, a wake-up each
// time, and costs most of the throughput. This lock does neither all the time: a
// newcomer takes a free lock at once, as with a mutex, until the oldest waiter has
// waited kPatience; then the next release hands the lock straight to it, before any
// newcomer. Among threads that keep coming back for the lock, the next hand-over comes
// once the new oldest waiter has waited kPatience and a patience has passed since the
// last one: handing every release to a queue of threads that all waited long, as
// happens when there are more threads than processors, would make each call wait for
// a sleeping thread to be scheduled, so the wake-ups are kept to one per patience and
// a thread behind k others gets the lock within about k + 1 patiences. A thread that
// has not had the lock for kAway (a list view refreshing, say) queues ahead of those
// that just had it and gets it at the first release after its own patience.
//
// The whole lock is one word: the owner's thread, 0 when free, and a bit that says
// threads wait. Taking a free lock that nobody waits for is one compare-and-swap of 0
// to the owner, releasing it one of the owner back to 0, and taking it again one read
// of the word: no system call and no second lock. Only when the bit is set, or the
// lock is held, do the queue and its lock come in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "frame/commit_policy.h"
#include "frame/platform.h"

namespace drelm {

class HandleLock {
  public:
    // How long the oldest waiter may wait before releases go to it.
    static constexpr std::chrono::microseconds kPatience = policy::kLockPatience;
    // A thread that has not taken the lock for this long waits ahead of the threads
    // that just had it.
    static constexpr std::chrono::microseconds kAway = 10 * kPatience;

    HandleLock() = default;
    HandleLock(const HandleLock &) = delete;
    HandleLock &operator=(const HandleLock &) = delete;

    void lock() {
        const uint64_t me = currentThreadId();
        uint64_t state = state_.load(std::memory_order_relaxed);
        if ((state & ~kWaiters) == me) {
            ++depth_;  // only the owner reads or writes it while it owns the lock
            return;
        }
        state = 0;
        if (state_.compare_exchange_strong(state, me, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
            depth_ = 1;
            noteTaken(std::chrono::steady_clock::now());
            return;
        }
        lockQueued(me);
    }
    void unlock() {
        if (--depth_ > 0) return;
        // The word holds exactly the owner when nobody waits.
        uint64_t state = state_.load(std::memory_order_relaxed) & ~kWaiters;
        if (!state_.compare_exchange_strong(state, 0, std::memory_order_release,
                                            std::memory_order_relaxed))
            unlockQueued();
    }
    // Whether a thread waits for the lock.
    bool contended() const { return (state_.load(std::memory_order_relaxed) & kWaiters) != 0; }
    // Whether the calling thread holds the lock.
    bool heldByThisThread() const {
        return (state_.load(std::memory_order_relaxed) & ~kWaiters) == currentThreadId();
    }
    // How many threads wait in the queue.
    size_t waiting() const;

  private:
    // The bit of the word that says the queue is not empty; no thread's id has it.
    static constexpr uint64_t kWaiters = uint64_t(1) << 63;

    // A thread waiting for the lock, on its own stack, in the queue from oldest to
    // newest. `granted`: a release handed it the lock. `ahead`: the thread had not had
    // the lock for kAway; such waiters come first, in their order.
    struct Waiter {
        uint64_t thread;
        std::chrono::steady_clock::time_point since;
        AutoResetEvent wake;
        bool granted = false;
        bool ahead = false;
        Waiter *next = nullptr;
        Waiter *previous = nullptr;
    };
    // Taking and releasing when the word says more than "free" or "mine".
    void lockQueued(uint64_t me);
    void unlockQueued();
    // Takes a free lock while no waiter's turn has come, without the queue.
    bool takeFree(uint64_t me);
    // This thread has taken the lock at `now`. Out of line: the thread's record is the
    // library's own, whatever compiles the code that takes the lock.
    void noteTaken(std::chrono::steady_clock::time_point now);
    // Whether this thread comes to the lock at `now` after a while: it has not taken it
    // for kAway, or has taken another lock since.
    bool comesAfterAWhile(std::chrono::steady_clock::time_point now) const;
    // Releases the lock while no waiter's turn has come, waking the oldest waiter
    // unless a release already did.
    void release();
    void enqueue(Waiter *waiter);
    void remove(Waiter *waiter);
    // Whether the next release is the oldest waiter's by `now`: it has waited kPatience,
    // and so has the lock since its last hand-over.
    bool oldestImpatient(std::chrono::steady_clock::time_point now) const;
    // The queue's oldest waiter has changed: its turn is computed again, and nothing has
    // woken it yet.
    void oldestChanged();

    // The owner's thread, 0 when free, with kWaiters while the queue is not empty. The
    // owner releases it, and a thread takes a free one, by a swap outside queue_; only
    // the owner and a thread holding queue_ store it whole.
    std::atomic<uint64_t> state_{0};
    unsigned depth_ = 0;  // times the owner has taken it
    // When the oldest waiter's turn comes (steady clock ticks; the maximum while nobody
    // waits): until then a free lock goes to whoever asks first.
    std::atomic<int64_t> turn_{INT64_MAX};
    // A release has woken the oldest waiter and it has not looked at the lock since: the
    // next releases need not wake it again (on a busy machine the releasing thread may
    // take and release the lock many times before the woken one runs).
    std::atomic<bool> oldestWoken_{false};
    mutable ReentrantLock queue_;  // guards what follows
    Waiter *oldest_ = nullptr;
    Waiter *newest_ = nullptr;
    std::chrono::steady_clock::time_point handedOver_{};  // the last hand-over
};

}  // namespace drelm
