// Fault injection under the library: a VFS that wraps SQLite's default one and fails
// chosen file calls, and allocators (SQLite's, through SQLITE_CONFIG_MALLOC, and the
// program's operator new) that fail chosen allocations. The VFS can also report a
// call that it made as failed (an unlink retried over a network file system, a lock
// released but reported not), and give a store a disk of limited size.
//
// Every call of the kinds a plan covers is counted from the moment the plan is armed;
// the Nth fails (once, or every call from the Nth on until the plan is lifted). The
// first faults that fired are remembered with the call, the file, the thread and the
// step the workload was at, so that a failure names exactly what was injected.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace faults {

// File calls that can be made to fail.
enum class Io : uint8_t {
    Open,
    Delete,
    Access,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,  // taking or testing a lock
    CheckReservedLock,
    Unlock,  // releasing a lock: only under IoError::UnlockDone and UnlockKept
};
constexpr int kIoKinds = 11;
const char *ioName(Io call);

enum class Persistence : uint8_t {
    Once,   // the Nth counted call fails, every other succeeds
    FromN,  // the Nth and every later counted call fail until lift()
};

enum class IoError : uint8_t {
    IoErr,  // every kind of call counts; each fails with its own SQLITE_IOERR_... code
    Full,   // only writes that grow their file count, and fail with SQLITE_FULL
    // Calls that are made and then reported failed. SQLite deletes the journal, and
    // then releases the main file's write lock, after a commit is in the file: a
    // failure of either is reported as a failed COMMIT although it happened.
    DeleteDoneNoent,  // only deletes count: the file is deleted, then SQLITE_IOERR_DELETE_NOENT
    DeleteDone,       // ... then SQLITE_IOERR_DELETE
    // Only a main file's release from a write lock to the shared lock counts (the end
    // of every write transaction, committed or rolled back).
    UnlockDone,  // the lock is released, then SQLITE_IOERR_UNLOCK
    UnlockKept,  // the lock is kept, and SQLITE_IOERR_UNLOCK
};

enum class Target : uint8_t { None, Io, SqliteMemory, LibraryMemory };

struct Plan {
    Target target = Target::None;
    int64_t n = 0;  // 1-based index of the first counted call that fails
    Persistence persistence = Persistence::Once;
    IoError ioError = IoError::IoErr;
    // Other than null: only calls on files of this kind ("main", "journal") count.
    const char *file = nullptr;
};

// One injected failure.
struct Fired {
    int64_t index = 0;
    std::string call;       // "write", "malloc", "operator new", ...
    std::string file;       // "main", "journal", ... (file calls only)
    bool onCaller = false;  // made by the workload's thread, not the library's worker
    std::string step;       // the workload step under way
    std::string describe() const;
};

// Registers the wrapping VFS as the default and installs SQLite's failing allocator.
// Must run before anything initialises SQLite.
void install();
// The VFS underneath, for connections that must see no fault.
const char *baseVfs();

// Counting starts afresh, with the calling thread as the workload's.
void arm(const Plan &plan);
// Nothing fails any more; counting goes on.
void lift();
// Calls counted since arm(), failures injected, and the first failures.
int64_t counted();
int64_t firedCount();
const Fired &firstFired();
bool active();

// The workload names what it is doing; a failure injected meanwhile carries the name.
void setStep(const char *step);
const char *step();
// Set around each library call on the workload's thread: the program's own allocations
// fail only inside the library (on its calls or on its worker thread), never in the
// harness.
void enterLibrary();
void leaveLibrary();

// A disk of `bytes` shared by the main file at `path` and its journal: a write that
// would make the two together larger fails with SQLITE_FULL (as does one that grows
// them while they are already larger). The limit may change at any time, from any
// thread; a negative one lifts it. Independent of the plan.
void limitSpace(const std::string &path, int64_t bytes);
void setSpaceLimit(int64_t bytes);
// What the main file at the limited path and its journal take now.
int64_t spaceUsed();
// Writes refused for want of space since limitSpace().
int64_t spaceRefusals();

// How many times a thread other than the workload's released its lock on a main
// database file: each is the end of a worker cycle (a commit, or the end of a read).
uint64_t workerReleases();

// Runs `hook` once, on whichever thread it happens, right after the first release of a
// main database file to no lock at all that follows an injected failure: the moment
// another program could first take the file after the failed call.
void afterFailedRelease(std::function<void()> hook);

}  // namespace faults
