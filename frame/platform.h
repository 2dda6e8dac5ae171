// The few operating-system services the library needs: a thread, a re-entrant lock,
// an auto-reset event, the running executable's directory, the process's current
// directory, joining a relative path to a directory, the identity of a file, and
// reading the environment and opening a file by UTF-8 names (for the trace), and
// what keeping and recovering a damaged store needs: a lock on a sidecar file, a
// file's size, the free space of a directory, and removing, renaming and swapping
// files. Everything else in the library is portable C++ and SQLite.
// frame/platform_linux.cpp and frame/platform_windows.cpp
// implement them; the build compiles the one for its target.
//
// No object here keeps a kernel handle beyond its use (a thread's handle is closed
// when it is joined, a file lock's when it is released, which a disconnect does):
// contexts are never freed, so a handle per context would stay for the life of the
// process. The objects are made from the system's own primitives,
// not from the C++ runtime's threads and mutexes, whose Windows form keeps handles
// behind every time the DLL is loaded and unloaded.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#ifndef _WIN32
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#endif

namespace drelm {

// The calling thread's identifier, never 0.
uint64_t currentThreadId();

// A thread of the library's own, started once and joined once. On Windows the thread
// holds a reference to the module whose code it runs and drops it as it ends
// (FreeLibraryAndExitThread), so that a host unloading the DLL while the thread runs
// only ends the module's life once the thread is done with its code.
class Thread {
  public:
    Thread() = default;
    ~Thread() = default;  // a thread still running is left to run (contexts are never freed)
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    // Runs entry(argument) on a new thread; false when none could be started.
    bool start(void (*entry)(void *), void *argument) noexcept;
    // Whether a thread was started and not yet joined.
    bool joinable() const noexcept { return started_; }
    // Waits until the thread has ended and releases what the system kept for it.
    void join() noexcept;

  private:
#ifdef _WIN32
    static unsigned long __stdcall run(void *self);  // a thread's start routine
#else
    static void *run(void *self);
#endif
    void (*entry_)(void *) = nullptr;
    void *argument_ = nullptr;
#ifdef _WIN32
    void *handle_ = nullptr;  // the thread's HANDLE
    void *module_ = nullptr;  // the HMODULE the thread holds a reference to
#else
    pthread_t thread_{};
#endif
    bool started_ = false;
};

// A lock that the thread holding it may take again. The context lock is never taken
// twice by one thread today; re-entrancy is kept because the platform's lock is
// re-entrant anyway and a nested operation would otherwise deadlock silently.
class ReentrantLock {
  public:
    ReentrantLock();
    ~ReentrantLock();
    ReentrantLock(const ReentrantLock &) = delete;
    ReentrantLock &operator=(const ReentrantLock &) = delete;

    void lock();
    void unlock();

  private:
#ifdef _WIN32
    // A CRITICAL_SECTION: four pointers and two 32-bit counters, kept as bytes so
    // that this header needs no system header.
    alignas(void *) unsigned char section_[4 * sizeof(void *) + 8];
#else
    std::recursive_mutex mutex_;
#endif
};

// An event that releases one waiter per set and then resets itself.
class AutoResetEvent {
  public:
    AutoResetEvent();
    ~AutoResetEvent();
    AutoResetEvent(const AutoResetEvent &) = delete;
    AutoResetEvent &operator=(const AutoResetEvent &) = delete;

    void set();
    // Waits until the event is set, without a time limit.
    void wait();
    // Waits until the event is set or the time is up; true when it was set.
    bool waitFor(std::chrono::milliseconds timeout);

  private:
#ifdef _WIN32
    void *lock_ = nullptr;       // an SRWLOCK (one pointer, zero when free)
    void *condition_ = nullptr;  // a CONDITION_VARIABLE (one pointer, zero when new)
#else
    std::mutex mutex_;
    std::condition_variable cv_;
#endif
    bool signalled_ = false;
};

// Sleeps at least this long (the system's timer may round it up: on Windows to whole
// milliseconds, and to its tick unless the application raised the timer's resolution).
void sleepFor(std::chrono::microseconds duration);

// Directory of the running executable as UTF-8, without a trailing separator; empty
// when it cannot be read. The path has no length limit.
std::string executableDirectory();

// The current directory of the process as UTF-8; empty when it cannot be read. The
// path has no length limit.
std::string currentDirectory();

// Makes a directory (UTF-8) the current directory of the whole process; false on
// failure.
bool setCurrentDirectory(const std::string &directory);

// Whether a path names its file without reference to the current directory. On
// Windows that includes a path from the root of the current drive (\dir\file) and a
// path on a named drive (C:file), which a directory cannot be put in front of.
bool isAbsolutePath(const char *path);

// The path that names `relative` inside `directory`: the two joined with the
// platform's separator, or `relative` unchanged when `directory` is empty. On Windows
// the result is a full path and, when it is too long for the classic path functions,
// carries the \\?\ prefix that lifts their limit.
std::string joinPath(const std::string &directory, const char *relative);

// What makes a file the same file whatever its name: the device and inode on Linux,
// the volume serial number and file index on Windows. Two paths name one file exactly
// when their identities are equal.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity &other) const {
        return volume == other.volume && index == other.index;
    }
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
};

// What a path (UTF-8) names now: a file, with its identity; nothing (Missing); or
// Unknown when the system would not say (no permission, no memory, an I/O error).
// It works while any program, SQLite included, holds the file open, and opens
// nothing that would keep the file from being renamed or deleted.
enum class FileLookup { Found, Missing, Unknown };
FileLookup fileIdentity(const char *path, FileIdentity *identity);

// The value of an environment variable as UTF-8 (on Windows read from the
// environment's UTF-16 form, so that any name survives); empty when it is not set.
std::string environmentVariable(const char *name);

// The time `seconds` (since 1970) in UTC, written by strftime's `format` (at most 63
// characters).
std::string utcText(std::time_t seconds, const char *format);

// Opens a file (a UTF-8 path) for appending, creating it when missing; null on failure.
std::FILE *openToAppend(const std::string &path);

// A lock on a file of its own (a sidecar beside a store), held through a handle of
// that file that this object opens: shared by any number of holders, or exclusive to
// one. Two holders' locks conflict also within one process (an open file
// description's lock on Linux, LockFileEx on Windows), and no other handle of any
// file is touched: a plain POSIX record lock would be dropped with every descriptor
// of its file that the process closes.
class FileLock {
  public:
    enum class Mode { Shared, Exclusive };
    enum class Result { Taken, Conflict, Failed };
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Takes the lock in `mode` without waiting, opening (and creating when missing)
    // the file at `path` first when no lock is held; a lock held already changes its
    // mode. Conflict when another holder's lock stands in the way (a lock held stays
    // held, though on Windows perhaps in neither mode: call again), Failed when the
    // file cannot be opened or locked.
    Result take(const std::string &path, Mode mode);
    // Drops the lock and closes the file.
    void release();
    bool held() const { return held_; }

  private:
#ifdef _WIN32
    void *handle_ = nullptr;  // the file's HANDLE
#else
    int fd_ = -1;
#endif
    bool held_ = false;
};

// The size of a file in bytes; -1 when it cannot be read.
int64_t fileSize(const std::string &path);
// The bytes this process may still write on the file system that holds `directory`;
// -1 when the system would not say.
int64_t freeSpace(const std::string &directory);
// Removes a file; true when it is gone, also when it was not there.
bool removeFile(const std::string &path);
// Renames `from` to `to`, replacing a file at `to`.
bool renameFile(const std::string &from, const std::string &to);
// Puts the file `replacement` at `path` and keeps the file that was there as `kept`
// (a name that must be free), with one file or the other at `path` all the while:
// on Linux a hard link `kept`, then `replacement` renamed over `path` (a copy in
// place of the link on a file system without hard links); on Windows the system's
// replacement with a backup, or a copy and a rename over. The directory is synced
// after, where the system allows it. False with everything as it was, or with `kept`
// made but `path` not yet replaced.
bool replaceKeeping(const std::string &path, const std::string &replacement,
                    const std::string &kept);

}  // namespace drelm
