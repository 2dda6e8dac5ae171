// Waiting for a handle's lock and releasing it to waiters, with the hand-over to a
// waiter whose turn has come.
#include "frame/handle_lock.h"

#include <algorithm>

namespace drelm {

using SteadyClock = std::chrono::steady_clock;

namespace {

int64_t ticks(SteadyClock::time_point at) {
    return at.time_since_epoch().count();
}

// The lock this thread took last, and when.
struct LastTake {
    const HandleLock *lock;
    SteadyClock::time_point at;
};
thread_local LastTake lastTake{nullptr, {}};

}  // namespace

void HandleLock::noteTaken(SteadyClock::time_point now) {
    lastTake = LastTake{this, now};
}

bool HandleLock::comesAfterAWhile(SteadyClock::time_point now) const {
    return lastTake.lock != this || now - lastTake.at >= kAway;
}

void HandleLock::enqueue(Waiter *waiter) {
    // After the waiters that came ahead, or after every waiter.
    Waiter *after = newest_;
    if (waiter->ahead) {
        after = nullptr;
        for (Waiter *w = oldest_; w && w->ahead; w = w->next) after = w;
    }
    Waiter *before = after ? after->next : oldest_;
    waiter->previous = after;
    waiter->next = before;
    (after ? after->next : oldest_) = waiter;
    (before ? before->previous : newest_) = waiter;
    if (oldest_ == waiter) oldestChanged();
}

void HandleLock::remove(Waiter *waiter) {
    const bool wasOldest = oldest_ == waiter;
    (waiter->previous ? waiter->previous->next : oldest_) = waiter->next;
    (waiter->next ? waiter->next->previous : newest_) = waiter->previous;
    waiter->next = waiter->previous = nullptr;
    if (wasOldest) oldestChanged();
}

void HandleLock::oldestChanged() {
    oldestWoken_.store(false);
    if (!oldest_) {
        turn_.store(INT64_MAX);
        return;
    }
    const SteadyClock::time_point from =
        oldest_->ahead ? oldest_->since : std::max(oldest_->since, handedOver_);
    turn_.store(ticks(from + kPatience));
}

size_t HandleLock::waiting() const {
    queue_.lock();
    size_t n = 0;
    for (const Waiter *w = oldest_; w; w = w->next) ++n;
    queue_.unlock();
    return n;
}

bool HandleLock::oldestImpatient(SteadyClock::time_point now) const {
    return oldest_ && ticks(now) >= turn_.load(std::memory_order_relaxed);
}

bool HandleLock::takeFree(uint64_t me) {
    uint64_t state = state_.load();
    for (;;) {
        const SteadyClock::time_point now = SteadyClock::now();
        if ((state & ~kWaiters) != 0 || ticks(now) >= turn_.load()) return false;
        if (state_.compare_exchange_weak(state, me | state, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
            depth_ = 1;
            noteTaken(now);
            return true;
        }
    }
}

void HandleLock::lockQueued(uint64_t me) {
    if (takeFree(me)) return;
    Waiter waiter{me, SteadyClock::now(), {}};
    waiter.ahead = comesAfterAWhile(waiter.since);
    bool queued = false;
    queue_.lock();
    while (!waiter.granted) {  // granted: handed over, the word names this thread
        uint64_t state = state_.load();
        // A free lock is taken at once, unless the oldest waiter's turn has come and it
        // is not this thread: then it is that waiter's.
        if ((state & ~kWaiters) == 0 &&
            (!oldest_ || oldest_ == &waiter || !oldestImpatient(SteadyClock::now()))) {
            const bool othersWait = queued ? oldest_ != &waiter || waiter.next : oldest_ != nullptr;
            if (state_.compare_exchange_strong(state, me | (othersWait ? kWaiters : 0),
                                               std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
                if (queued) remove(&waiter);
                break;
            }
            continue;  // taken outside the queue meanwhile
        }
        if (!queued) {
            // Queued ahead, this thread may have become the oldest waiter, whom no
            // release has woken: it looks at the lock again before it sleeps.
            enqueue(&waiter);
            queued = true;
            continue;
        }
        // With the bit set the owner's release wakes the oldest waiter; a release on the
        // fast path meanwhile makes the swap fail and the lock free.
        if (!(state & kWaiters) &&
            !state_.compare_exchange_strong(state, state | kWaiters, std::memory_order_relaxed))
            continue;
        queue_.unlock();
        waiter.wake.wait();
        queue_.lock();
        // Said before the word is read again: a release from now on wakes this thread
        // again, or this thread sees the lock it left free.
        if (oldest_ == &waiter) oldestWoken_.store(false);
    }
    queue_.unlock();
    depth_ = 1;
    noteTaken(SteadyClock::now());
}

void HandleLock::release() {
    // Nobody else changes the word while this thread owns it and the bit is set.
    state_.store(kWaiters);
    // Read after the store: a woken waiter that has looked at the lock since its wake
    // said so before it read the word, so either it saw the lock free or this wakes it.
    if (oldestWoken_.load()) return;
    queue_.lock();
    if (oldest_ && !oldestWoken_.load(std::memory_order_relaxed)) {
        oldestWoken_.store(true);
        oldest_->wake.set();
    }
    queue_.unlock();
}

void HandleLock::unlockQueued() {
    if (ticks(SteadyClock::now()) < turn_.load()) {
        release();
        return;
    }
    queue_.lock();
    Waiter *oldest = oldest_;
    const SteadyClock::time_point now = SteadyClock::now();
    if (oldest && oldestImpatient(now)) {
        // Straight to the oldest waiter, so that no newcomer takes it first.
        handedOver_ = now;
        remove(oldest);
        oldest->granted = true;
        state_.store(oldest->thread | (oldest_ ? kWaiters : 0));
        oldest->wake.set();
    } else {
        // The oldest waiter learns that the lock is free to be taken (a newcomer may
        // take it first, as with a mutex).
        state_.store(oldest_ ? kWaiters : 0);
        if (oldest && !oldestWoken_.load(std::memory_order_relaxed)) {
            oldestWoken_.store(true);
            oldest->wake.set();
        }
    }
    queue_.unlock();
}

}  // namespace drelm
