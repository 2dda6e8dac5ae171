// Fault injection under the library: a VFS that wraps SQLite's default one and fails
// chosen file calls, and allocators (SQLite's, through SQLITE_CONFIG_MALLOC, and the
// program's operator new) that fail chosen allocations.
//
// Every call of the kinds a plan covers is counted from the moment the plan is armed;
// the Nth fails (once, or every call from the Nth on until the plan is lifted). The
// first faults that fired are remembered with the call, the file, the thread and the
// step the workload was at, so that a failure names exactly what was injected.
#pragma once

#include <cstdint>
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
    Lock,  // taking or testing a lock; releasing one never fails (see injection.cpp)
    CheckReservedLock,
};
constexpr int kIoKinds = 10;
const char *ioName(Io call);

enum class Persistence : uint8_t {
    Once,   // the Nth counted call fails, every other succeeds
    FromN,  // the Nth and every later counted call fail until lift()
};

enum class IoError : uint8_t {
    IoErr,  // every kind of call counts; each fails with its own SQLITE_IOERR_... code
    Full,   // only writes that grow their file count, and fail with SQLITE_FULL
};

enum class Target : uint8_t { None, Io, SqliteMemory, LibraryMemory };

struct Plan {
    Target target = Target::None;
    int64_t n = 0;  // 1-based index of the first counted call that fails
    Persistence persistence = Persistence::Once;
    IoError ioError = IoError::IoErr;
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

// How many times a thread other than the workload's released its lock on a main
// database file: each is the end of a worker cycle (a commit, or the end of a read).
uint64_t workerReleases();

}  // namespace faults
