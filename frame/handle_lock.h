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

    void lock();
    void unlock();
    // Whether a thread waits for the lock.
    bool contended() const;
    // Whether the calling thread holds the lock.
    bool heldByThisThread() const {
        return owner_.load(std::memory_order_relaxed) == currentThreadId();
    }

  private:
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
    void enqueue(Waiter *waiter);
    void remove(Waiter *waiter);
    // Whether the oldest waiter has waited kPatience by `now`.
    bool oldestImpatient(std::chrono::steady_clock::time_point now) const;

    mutable ReentrantLock state_;     // guards what follows, held for a few instructions
    std::atomic<uint64_t> owner_{0};  // the holder's thread, 0 when free
    unsigned depth_ = 0;              // times the holder has taken it
    Waiter *oldest_ = nullptr;
    Waiter *newest_ = nullptr;
};

}  // namespace drelm
