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
// waited kPatience; from then on every release hands the lock straight to the oldest
// waiter, and newcomers queue behind it, until no waiter has waited that long.
//
// The whole lock is one word: the owner's thread, 0 when free, and a bit that says
// threads wait. Taking a free lock that nobody waits for is one compare-and-swap of 0
// to the owner, releasing it one of the owner back to 0, and taking it again one read
// of the word: no system call and no second lock. Only when the bit is set, or the
// lock is held, do the queue and its lock come in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "frame/commit_policy.h"
#include "frame/platform.h"

namespace drelm {

class HandleLock {
  public:
    // How long the oldest waiter may wait before releases go to it.
    static constexpr std::chrono::microseconds kPatience = policy::kLockPatience;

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

  private:
    // The bit of the word that says the queue is not empty; no thread's id has it.
    static constexpr uint64_t kWaiters = uint64_t(1) << 63;

    // A thread waiting for the lock, on its own stack, in the queue from oldest to
    // newest. `granted`: a release handed it the lock.
    struct Waiter {
        uint64_t thread;
        std::chrono::steady_clock::time_point since;
        AutoResetEvent wake;
        bool granted = false;
        Waiter *next = nullptr;
        Waiter *previous = nullptr;
    };
    // Taking and releasing when the word says more than "free" or "mine".
    void lockQueued(uint64_t me);
    void unlockQueued();
    void enqueue(Waiter *waiter);
    void remove(Waiter *waiter);
    // Whether the oldest waiter has waited kPatience by `now`.
    bool oldestImpatient(std::chrono::steady_clock::time_point now) const;

    // The owner's thread, 0 when free, with kWaiters while the queue is not empty. Only
    // the fast paths change it without holding queue_, and they only ever change 0 to an
    // owner and an owner to 0: a word with kWaiters changes under queue_ alone.
    std::atomic<uint64_t> state_{0};
    unsigned depth_ = 0;   // times the owner has taken it
    ReentrantLock queue_;  // guards what follows
    Waiter *oldest_ = nullptr;
    Waiter *newest_ = nullptr;
};

}  // namespace drelm
