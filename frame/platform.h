// The few operating-system services the library needs: a thread, a re-entrant lock,
// an auto-reset event, sleeping, the running executable's directory and the process's
// current directory. Everything else in the library is portable C++ and SQLite.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace drelm {

// A lock that the thread holding it may take again (connecting and disconnecting run
// transaction statements that take the context lock a second time).
class ReentrantLock {
  public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

  private:
    std::recursive_mutex mutex_;
};

// An event that releases one waiter and then resets itself.
class AutoResetEvent {
  public:
    void set();
    // Waits until the event is set, without a time limit.
    void wait();
    // Waits until the event is set or the time is up; true when it was set.
    bool waitFor(std::chrono::milliseconds timeout);

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

// Sleeps at least this long (the system's timer may round it up).
void sleepFor(std::chrono::microseconds duration);

// Directory of the running executable, without a trailing separator; empty when it
// cannot be read. The path has no length limit.
std::string executableDirectory();

// Makes a directory the current directory of the whole process; false on failure.
bool setCurrentDirectory(const std::string &directory);

}  // namespace drelm
