// The handle's lock: re-entrant, exclusive under many threads, and a waiter that has
// waited its patience out gets the lock before any newcomer.
#include "frame/handle_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using drelm::HandleLock;

TEST(HandleLock, ReentrantAndExclusiveUnderManyThreads) {
    HandleLock lock;
    lock.lock();
    lock.lock();
    EXPECT_TRUE(lock.heldByThisThread());
    lock.unlock();
    EXPECT_TRUE(lock.heldByThisThread());
    lock.unlock();
    EXPECT_FALSE(lock.heldByThisThread());

    // Eight threads, each section re-entered once; a plain counter guarded by the lock
    // (a race here is what ThreadSanitizer reports) and a count of holders.
    long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                lock.lock();
                lock.lock();
                if (inside.fetch_add(1) != 0) overlapped = true;
                ++counter;
                inside.fetch_sub(1);
                lock.unlock();
                lock.unlock();
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, 8 * 20000);
}

// A holder that releases the lock and takes it back at once would, under a plain
// mutex, have it again before a sleeping waiter even woke, as often as it liked. Once
// the waiter has waited its patience out, the release hands the lock to it: the
// holder's taking it back returns only after the waiter has had it.
TEST(HandleLock, AReleaseGoesToAWaiterThatHasWaitedItsPatienceOut) {
    HandleLock lock;
    std::atomic<bool> got{false};
    lock.lock();
    std::thread waiter([&] {
        lock.lock();
        got = true;
        lock.unlock();
    });
    while (!lock.contended()) std::this_thread::yield();
    std::this_thread::sleep_for(HandleLock::kPatience * 2);  // it has waited its patience out
    lock.unlock();
    lock.lock();
    EXPECT_TRUE(got) << "the releasing thread took the lock back before the waiter had it";
    lock.unlock();
    waiter.join();
}

}  // namespace
