// Taking and releasing a handle's lock, with the hand-over to a waiter that has waited
// long enough.
#include "frame/handle_lock.h"

#include <mutex>

namespace drelm {

using SteadyClock = std::chrono::steady_clock;

void HandleLock::enqueue(Waiter *waiter) {
    waiter->previous = newest_;
    if (newest_)
        newest_->next = waiter;
    else
        oldest_ = waiter;
    newest_ = waiter;
}

void HandleLock::remove(Waiter *waiter) {
    (waiter->previous ? waiter->previous->next : oldest_) = waiter->next;
    (waiter->next ? waiter->next->previous : newest_) = waiter->previous;
    waiter->next = waiter->previous = nullptr;
}

bool HandleLock::oldestImpatient(SteadyClock::time_point now) const {
    return oldest_ && now - oldest_->since >= kPatience;
}

bool HandleLock::contended() const {
    std::lock_guard<ReentrantLock> guard(state_);
    return oldest_ != nullptr;
}

void HandleLock::lock() {
    const uint64_t me = currentThreadId();
    if (owner_.load(std::memory_order_relaxed) == me) {
        ++depth_;  // only the owner reads or writes it while it owns the lock
        return;
    }
    state_.lock();
    // A free lock is taken at once, unless the oldest waiter has waited long enough:
    // then it is that waiter's.
    if (owner_.load(std::memory_order_relaxed) == 0 &&
        !(oldest_ && oldestImpatient(SteadyClock::now()))) {
        owner_.store(me, std::memory_order_relaxed);
        depth_ = 1;
        state_.unlock();
        return;
    }
    Waiter waiter{me, SteadyClock::now(), {}};
    enqueue(&waiter);
    for (;;) {
        state_.unlock();
        waiter.wake.wait();
        state_.lock();
        if (waiter.granted) break;  // handed over: the owner and depth are set
        if (owner_.load(std::memory_order_relaxed) == 0 &&
            (oldest_ == &waiter || !oldestImpatient(SteadyClock::now()))) {
            remove(&waiter);
            owner_.store(me, std::memory_order_relaxed);
            depth_ = 1;
            break;
        }
    }
    state_.unlock();
}

void HandleLock::unlock() {
    if (--depth_ > 0) return;
    state_.lock();
    Waiter *oldest = oldest_;
    if (oldest && oldestImpatient(SteadyClock::now())) {
        // Straight to the oldest waiter, so that no newcomer takes it first.
        remove(oldest);
        owner_.store(oldest->thread, std::memory_order_relaxed);
        depth_ = 1;
        oldest->granted = true;
    } else {
        owner_.store(0, std::memory_order_relaxed);
    }
    // The oldest waiter learns that it has the lock, or that the lock is free to be
    // taken (a newcomer may take it first, as with a mutex).
    if (oldest) oldest->wake.set();
    state_.unlock();
}

}  // namespace drelm
