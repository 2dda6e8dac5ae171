// The lock of a handle: every call and the commit worker hold it for their work on the
// connection. It is re-entrant and records its owner, so that code needing it held can
// assert so (DbConnection does, in builds with assertions).
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/platform.h"

namespace drelm {

class HandleLock {
  public:
    HandleLock() = default;
    HandleLock(const HandleLock &) = delete;
    HandleLock &operator=(const HandleLock &) = delete;

    void lock() {
        const uint64_t me = currentThreadId();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;  // only the owner touches it while it owns the lock
            return;
        }
        lock_.lock();
        owner_.store(me, std::memory_order_relaxed);
        depth_ = 1;
    }
    void unlock() {
        if (--depth_ > 0) return;
        owner_.store(0, std::memory_order_relaxed);
        lock_.unlock();
    }
    // Whether the calling thread holds the lock.
    bool heldByThisThread() const {
        return owner_.load(std::memory_order_relaxed) == currentThreadId();
    }

  private:
    ReentrantLock lock_;
    std::atomic<uint64_t> owner_{0};  // the holder's thread, 0 when free
    unsigned depth_ = 0;              // times the holder has taken it
};

}  // namespace drelm
