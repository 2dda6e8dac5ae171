// The handle's lock: re-entrant, exclusive under many threads, a waiter that has
// waited its patience out gets the lock before any newcomer, a thread that comes after
// a while before those that just had it, and no waiter is left asleep on a free lock.
#include "frame/handle_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using drelm::HandleLock;

// Sleeps at least `duration` by the clock: a short sleep may return early where the
// system sleeps in whole milliseconds (Windows).
void sleepAtLeast(std::chrono::microseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100us);
}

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
    sleepAtLeast(HandleLock::kPatience * 2);  // it has waited its patience out
    lock.unlock();
    lock.lock();
    EXPECT_TRUE(got) << "the releasing thread took the lock back before the waiter had it";
    lock.unlock();
    waiter.join();
}

// Streams of threads beside threads that come back after a pause: the pauses put
// waiters ahead of the others in the queue, and the releases while the woken waiter has
// not run yet wake nobody. A waiter left asleep on a free lock hangs every thread
// behind it; the watchdog turns that into a failure.
TEST(HandleLock, StreamsAndThreadsThatComeAfterAWhileAllFinish) {
    HandleLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const bool pauses = t % 2 == 1;
            for (int i = 0; i < (pauses ? 300 : 100000); ++i) {
                if (pauses) sleepAtLeast(HandleLock::kAway + 100us);
                lock.lock();
                ++counter;
                // A few microseconds' work, as a call does.
                for (auto until = std::chrono::steady_clock::now() + 2us;
                     std::chrono::steady_clock::now() < until;) {
                }
                lock.unlock();
            }
        });
    std::future<void> all = std::async(std::launch::async, [&] {
        for (std::thread &t : threads) t.join();
    });
    if (all.wait_for(120s) != std::future_status::ready) {
        std::fprintf(stderr, "a thread waits for ever for a lock that was released\n");
        std::_Exit(1);
    }
    EXPECT_EQ(counter, 4 * 100000 + 4 * 300);
}

// Two threads wait, long enough for their turn: one that had the lock a moment before
// and queued first, and one that had not had it yet and queued after it. The release
// goes to the second.
TEST(HandleLock, AThreadThatComesAfterAWhileGoesAheadOfOneThatJustHadTheLock) {
    HandleLock lock;
    std::atomic<int> order{0}, streamerTurn{0}, comerTurn{0};
    std::atomic<bool> hadIt{false}, go{false};
    std::thread streamer([&] {
        lock.lock();
        lock.unlock();
        hadIt = true;
        while (!go) std::this_thread::yield();
        lock.lock();
        streamerTurn = ++order;
        lock.unlock();
    });
    while (!hadIt) std::this_thread::yield();
    lock.lock();
    go = true;
    while (lock.waiting() < 1) std::this_thread::yield();
    std::thread comer([&] {
        lock.lock();
        comerTurn = ++order;
        lock.unlock();
    });
    while (lock.waiting() < 2) std::this_thread::yield();
    sleepAtLeast(HandleLock::kPatience * 2);  // both have waited their turn
    lock.unlock();
    streamer.join();
    comer.join();
    EXPECT_EQ(comerTurn.load(), 1)
        << "the thread that came after a while waited behind the one that had just had the lock";
    EXPECT_EQ(streamerTurn.load(), 2);
}

}  // namespace
