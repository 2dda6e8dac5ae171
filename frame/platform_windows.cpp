// Windows implementation of the platform services. Text crosses the interface as
// UTF-8 and the system as UTF-16. The thread is the system's own, holding a reference
// to this module while it runs; the lock is a critical section and the event a slim
// reader/writer lock with a condition variable, so that neither keeps a kernel handle
// for the life of a context.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <vector>

#include "frame/platform.h"

namespace drelm {

namespace {

std::wstring widen(const std::string &text) {
    if (text.empty()) return std::wstring();
    int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string narrow(const std::wstring &wide) {
    if (wide.empty()) return std::string();
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                     nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length,
                        nullptr, nullptr);
    return text;
}

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

}  // namespace

// The thread's first and last code is here: it runs the entry and ends by dropping
// its reference to the module in the same call that ends it, so that no code of the
// module runs after the reference that kept the module loaded is gone.
DWORD WINAPI Thread::run(void *self) {
    Thread *thread = static_cast<Thread *>(self);
    HMODULE module = static_cast<HMODULE>(thread->module_);
    thread->entry_(thread->argument_);
    FreeLibraryAndExitThread(module, 0);
}

bool Thread::start(void (*entry)(void *), void *argument) noexcept {
    if (started_) return false;
    entry_ = entry;
    argument_ = argument;
    // A counted reference (not a pinning one, which would keep the module for the
    // life of the process): the module stays loaded while the thread runs, whatever
    // the host does with its own references.
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void *>(&Thread::run)),
                            &module))
        return false;
    module_ = module;
    HANDLE handle = CreateThread(nullptr, 0, &Thread::run, this, 0, nullptr);
    if (!handle) {
        FreeLibrary(module);
        module_ = nullptr;
        return false;
    }
    handle_ = handle;
    started_ = true;
    return true;
}

void Thread::join() noexcept {
    if (!started_) return;
    WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    module_ = nullptr;
    started_ = false;
}

static_assert(sizeof(CRITICAL_SECTION) <= 4 * sizeof(void *) + 8, "room for a critical section");
static_assert(alignof(CRITICAL_SECTION) <= alignof(void *), "alignment of a critical section");
static_assert(sizeof(SRWLOCK) == sizeof(void *) && sizeof(CONDITION_VARIABLE) == sizeof(void *),
              "a slim lock and a condition variable are one pointer each");

#define DRELM_SECTION reinterpret_cast<CRITICAL_SECTION *>(section_)
#define DRELM_SRW reinterpret_cast<SRWLOCK *>(&lock_)
#define DRELM_CONDITION reinterpret_cast<CONDITION_VARIABLE *>(&condition_)

ReentrantLock::ReentrantLock() {
    InitializeCriticalSection(DRELM_SECTION);
}

ReentrantLock::~ReentrantLock() {
    DeleteCriticalSection(DRELM_SECTION);
}

uint64_t currentThreadId() {
    return GetCurrentThreadId();
}

void ReentrantLock::lock() {
    EnterCriticalSection(DRELM_SECTION);
}

void ReentrantLock::unlock() {
    LeaveCriticalSection(DRELM_SECTION);
}

// A zeroed SRWLOCK and CONDITION_VARIABLE are the initialised ones, and neither needs
// releasing.
AutoResetEvent::AutoResetEvent() = default;
AutoResetEvent::~AutoResetEvent() = default;

void AutoResetEvent::set() {
    AcquireSRWLockExclusive(DRELM_SRW);
    signalled_ = true;
    ReleaseSRWLockExclusive(DRELM_SRW);
    WakeConditionVariable(DRELM_CONDITION);
}

void AutoResetEvent::wait() {
    AcquireSRWLockExclusive(DRELM_SRW);
    while (!signalled_) SleepConditionVariableSRW(DRELM_CONDITION, DRELM_SRW, INFINITE, 0);
    signalled_ = false;
    ReleaseSRWLockExclusive(DRELM_SRW);
}

bool AutoResetEvent::waitFor(std::chrono::milliseconds timeout) {
    // A wake-up may come early or without a set; the deadline keeps the whole wait to
    // the time asked for.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    AcquireSRWLockExclusive(DRELM_SRW);
    while (!signalled_) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        DWORD ms = static_cast<DWORD>(std::min<long long>(left.count(), INFINITE - 1));
        SleepConditionVariableSRW(DRELM_CONDITION, DRELM_SRW, ms, 0);
    }
    bool signalled = signalled_;
    signalled_ = false;
    ReleaseSRWLockExclusive(DRELM_SRW);
    return signalled;
}

#undef DRELM_SECTION
#undef DRELM_SRW
#undef DRELM_CONDITION

void sleepFor(std::chrono::microseconds duration) {
    // Sleep takes whole milliseconds; a shorter wait is rounded up, never to nothing.
    auto ms = (duration.count() + 999) / 1000;
    Sleep(static_cast<DWORD>(ms > 0 ? ms : 1));
}

std::string executableDirectory() {
    // The call truncates without saying so but for filling the whole buffer; grow it
    // until the path fits with room to spare.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            size_t separator = path.find_last_of(L"\\/");
            if (separator == std::wstring::npos) return std::string();
            // The root of a drive keeps its separator: "C:\", not the drive-relative "C:".
            if (separator > 0 && path[separator - 1] == L':') ++separator;
            return narrow(path.substr(0, separator));
        }
        if (buffer.size() >= 32768) return std::string();  // beyond any Windows path
        buffer.resize(buffer.size() * 2);
    }
}

std::string currentDirectory() {
    // The call gives the size it needs, terminator included, when the buffer is too
    // small; the directory may change between two calls, so ask until it fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return std::string();
        if (length < buffer.size()) return narrow(std::wstring(buffer.data(), length));
        buffer.resize(length);
    }
}

bool setCurrentDirectory(const std::string &directory) {
    if (directory.empty()) return false;
    std::wstring wide = widen(directory);
    return !wide.empty() && SetCurrentDirectoryW(wide.c_str()) != 0;
}

bool isAbsolutePath(const char *path) {
    if (path[0] == '\\' || path[0] == '/') return true;
    char drive = path[0];
    return ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) && path[1] == ':';
}

std::string joinPath(const std::string &directory, const char *relative) {
    if (directory.empty()) return relative;
    std::string joined = directory;
    if (!isSeparator(static_cast<wchar_t>(joined.back()))) joined += '\\';
    joined += relative;

    // The full form: separators made backslashes, "." and ".." resolved, as the long
    // form below requires.
    std::wstring wide = widen(joined);
    if (wide.empty()) return joined;
    DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return joined;
    std::wstring full(size, L'\0');
    DWORD length = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size) return joined;
    full.resize(length);

    // Beyond the classic limit the file functions accept a path only in the \\?\ form.
    // The database's journal adds a few characters to its name, so the long form is
    // used from a dozen characters short of the limit on.
    const bool prefixed = full.compare(0, 4, L"\\\\?\\") == 0;
    if (!prefixed && full.size() >= MAX_PATH - 12) {
        if (full.compare(0, 2, L"\\\\") == 0) {
            full = L"\\\\?\\UNC\\" + full.substr(2);
        } else if (full.size() > 2 && full[1] == L':') {
            full = L"\\\\?\\" + full;
        }
    }
    return narrow(full);
}

FileLookup fileIdentity(const char *path, FileIdentity *identity) {
    std::wstring wide = widen(path);
    if (wide.empty()) return FileLookup::Unknown;
    // Reading attributes only, with every kind of sharing, neither conflicts with
    // SQLite's own handle on the file nor keeps another program from replacing it.
    HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileLookup::Missing
                                                                              : FileLookup::Unknown;
    }
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!known) return FileLookup::Unknown;
    identity->volume = information.dwVolumeSerialNumber;
    identity->index =
        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return FileLookup::Found;
}

std::string environmentVariable(const char *name) {
    const std::wstring wide = widen(name);
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // The size it needs, terminator included, when the buffer is too small; 0 when
        // the variable is not set (or is empty).
        DWORD length =
            GetEnvironmentVariableW(wide.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size()) return narrow(std::wstring(buffer.data(), length));
        buffer.resize(length);
    }
}

std::FILE *openToAppend(const std::string &path) {
    const std::wstring wide = widen(path);
    return wide.empty() ? nullptr : _wfopen(wide.c_str(), L"a");
}

std::string utcText(std::time_t seconds, const char *format) {
    std::tm utc{};
    gmtime_s(&utc, &seconds);
    char text[64];
    const size_t length = std::strftime(text, sizeof text, format, &utc);
    return std::string(text, length);
}

FileLock::Result FileLock::take(const std::string &path, Mode mode) {
    if (!handle_) {
        const std::wstring wide = widen(path);
        if (wide.empty()) return Result::Failed;
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return Result::Failed;
        handle_ = file;
    }
    OVERLAPPED at = {};
    // A lock cannot change its mode in place: the one held goes first.
    if (held_) UnlockFileEx(static_cast<HANDLE>(handle_), 0, MAXDWORD, MAXDWORD, &at);
    held_ = false;
    const DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (mode == Mode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    at = OVERLAPPED{};
    if (LockFileEx(static_cast<HANDLE>(handle_), flags, 0, MAXDWORD, MAXDWORD, &at)) {
        held_ = true;
        return Result::Taken;
    }
    const bool conflict = GetLastError() == ERROR_LOCK_VIOLATION;
    return conflict ? Result::Conflict : Result::Failed;
}

void FileLock::release() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    held_ = false;
}

int64_t fileSize(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    const std::wstring wide = widen(path);
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                data.nFileSizeLow);
}

int64_t freeSpace(const std::string &directory) {
    ULARGE_INTEGER available;
    const std::wstring wide = widen(directory.empty() ? std::string(".") : directory);
    if (wide.empty() || !GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return -1;
    return static_cast<int64_t>(available.QuadPart);
}

bool removeFile(const std::string &path) {
    const std::wstring wide = widen(path);
    if (wide.empty()) return false;
    if (DeleteFileW(wide.c_str())) return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool renameFile(const std::string &from, const std::string &to) {
    const std::wstring source = widen(from), target = widen(to);
    return !source.empty() && !target.empty() &&
           MoveFileExW(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool replaceKeeping(const std::string &path, const std::string &replacement,
                    const std::string &kept) {
    const std::wstring target = widen(path), source = widen(replacement), backup = widen(kept);
    if (target.empty() || source.empty() || backup.empty()) return false;
    if (ReplaceFileW(target.c_str(), source.c_str(), backup.c_str(),
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return true;
    // Where the system's replacement is refused, a copy is kept and the new file
    // renamed over the old one.
    if (!CopyFileW(target.c_str(), backup.c_str(), TRUE)) return false;
    return MoveFileExW(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace drelm
