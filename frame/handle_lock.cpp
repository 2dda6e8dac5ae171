// Waiting for a handle's lock and releasing it to waiters, with the hand-over to a
// waiter that has waited long enough.
#include "frame/handle_lock.h"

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

void HandleLock::lockQueued(uint64_t me) {
    Waiter waiter{me, SteadyClock::now(), {}};
    bool queued = false;
    queue_.lock();
    while (!waiter.granted) {  // granted: handed over, the word names this thread
        uint64_t state = state_.load(std::memory_order_relaxed);
        // A free lock is taken at once, unless the oldest waiter has waited long enough
        // and is not this thread: then it is that waiter's.
        if ((state & ~kWaiters) == 0 &&
            (!oldest_ || oldest_ == &waiter || !oldestImpatient(SteadyClock::now()))) {
            const bool othersWait = queued ? oldest_ != &waiter || waiter.next : oldest_ != nullptr;
            if (state_.compare_exchange_strong(state, me | (othersWait ? kWaiters : 0),
                                               std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
                if (queued) remove(&waiter);
                break;
            }
            continue;  // taken on the fast path meanwhile
        }
        if (!queued) {
            enqueue(&waiter);
            queued = true;
        }
        // With the bit set the owner's release comes here and wakes the oldest waiter; a
        // release on the fast path meanwhile makes the swap fail and the lock free.
        if (!(state & kWaiters) &&
            !state_.compare_exchange_strong(state, state | kWaiters, std::memory_order_relaxed))
            continue;
        queue_.unlock();
        waiter.wake.wait();
        queue_.lock();
    }
    queue_.unlock();
    depth_ = 1;
}

void HandleLock::unlockQueued() {
    queue_.lock();
    Waiter *oldest = oldest_;
    if (oldest && oldestImpatient(SteadyClock::now())) {
        // Straight to the oldest waiter, so that no newcomer takes it first.
        remove(oldest);
        oldest->granted = true;
        state_.store(oldest->thread | (oldest_ ? kWaiters : 0), std::memory_order_release);
    } else {
        state_.store(oldest_ ? kWaiters : 0, std::memory_order_release);
    }
    // The oldest waiter learns that it has the lock, or that the lock is free to be
    // taken (a newcomer may take it first, as with a mutex).
    if (oldest) oldest->wake.set();
    queue_.unlock();
}

}  // namespace drelm
