// Linux implementation of the platform services.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "frame/platform.h"

namespace drelm {

// Carries out the platform services with POSIX and Linux calls, turning their error codes into the
// booleans, empty strings, -1 or enum values callers test. Thread, the event and the file lock
// keep state in their objects; the free functions keep none and ask the system afresh each time. A
// thread begins here, in run, which takes its work from the members start filled in, so the Thread
// object must stay in place until the entry has been read. The file functions at the end build on
// one another: replaceKeeping links or copies the old file, renames the new one over it, then
// syncs the directory.
void *Thread::run(void *self) {
    Thread *thread = static_cast<Thread *>(self);
    thread->entry_(thread->argument_);
    return nullptr;
}

bool Thread::start(void (*entry)(void *), void *argument) noexcept {
    if (started_) return false;
    entry_ = entry;
    argument_ = argument;
    // The new thread may run before this call returns, so entry_ and argument_ are set first. On
    // failure started_ stays false and start may be tried again.
    if (pthread_create(&thread_, nullptr, &Thread::run, this) != 0) return false;
    started_ = true;
    return true;
}

void Thread::join() noexcept {
    if (!started_) return;
    pthread_join(thread_, nullptr);
    started_ = false;
}

ReentrantLock::ReentrantLock() = default;
ReentrantLock::~ReentrantLock() = default;

uint64_t currentThreadId() {
    return static_cast<uint64_t>(gettid());
}

void ReentrantLock::lock() {
    mutex_.lock();
}

void ReentrantLock::unlock() {
    mutex_.unlock();
}

AutoResetEvent::AutoResetEvent() = default;
AutoResetEvent::~AutoResetEvent() = default;

void AutoResetEvent::set() {
    {
        // Setting the flag under the mutex keeps a waiter that has just tested it, but not yet
        // slept, from missing the wake-up.
        std::lock_guard<std::mutex> guard(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

void AutoResetEvent::wait() {
    std::unique_lock<std::mutex> guard(mutex_);
    // The predicate ignores wake-ups without a set and returns at once when the set came first.
    // Several sets before one wait release only one waiter, as they share one flag.
    cv_.wait(guard, [this] { return signalled_; });
    signalled_ = false;
}

bool AutoResetEvent::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(mutex_);
    bool signalled = cv_.wait_for(guard, timeout, [this] { return signalled_; });
    signalled_ = false;
    return signalled;
}

void sleepFor(std::chrono::microseconds duration) {
    std::this_thread::sleep_for(duration);
}

std::string executableDirectory() {
    // readlink does not say whether it truncated, so grow the buffer until the link
    // fits with room to spare.
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        // A length equal to the buffer's may mean a cut link, so 256 bytes in a buffer of 256 are
        // read again with 512. readlink writes no terminator, hence the explicit length.
        if (static_cast<size_t>(length) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(length));
            size_t slash = path.find_last_of('/');
            if (slash == std::string::npos) return std::string();
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string currentDirectory() {
    // getcwd says when the buffer was too small; grow it until the path fits.
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) return std::string(buffer.data());
        if (errno != ERANGE) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

bool setCurrentDirectory(const std::string &directory) {
    return !directory.empty() && chdir(directory.c_str()) == 0;
}

bool isAbsolutePath(const char *path) {
    return path[0] == '/';
}

std::string joinPath(const std::string &directory, const char *relative) {
    if (directory.empty()) return relative;
    if (directory.back() == '/') return directory + relative;
    return directory + "/" + relative;
}

FileLookup fileIdentity(const char *path, FileIdentity *identity) {
    struct stat status;
    // stat follows symbolic links, so a link and its target have one identity. ENOTDIR means that
    // a parent in the path is no directory, so nothing can exist there. The identity is written
    // only when Found.
    if (stat(path, &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileLookup::Missing : FileLookup::Unknown;
    identity->volume = static_cast<uint64_t>(status.st_dev);
    identity->index = static_cast<uint64_t>(status.st_ino);
    return FileLookup::Found;
}

std::string environmentVariable(const char *name) {
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::FILE *openToAppend(const std::string &path) {
    return std::fopen(path.c_str(), "a");
}

std::string utcText(std::time_t seconds, const char *format) {
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    // strftime returns 0 when the text and its terminator do not fit, which gives an empty string.
    const size_t length = std::strftime(text, sizeof text, format, &utc);
    return std::string(text, length);
}

FileLock::Result FileLock::take(const std::string &path, Mode mode) {
    // The path counts only while no file is open; until release, later calls act on the file
    // opened first.
    if (fd_ < 0) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return Result::Failed;
    }
    // Zeroed start and length cover the file to its end, however it grows; F_OFD_SETLK also
    // requires l_pid to be 0.
    struct flock lock = {};
    lock.l_type = mode == Mode::Shared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The whole file; an open file description's lock converts in place, and a
    // conversion refused leaves the lock held as it was.
    if (fcntl(fd_, F_OFD_SETLK, &lock) == 0) {
        held_ = true;
        return Result::Taken;
    }
    // errno is read before release, whose close may change it.
    const bool conflict = errno == EAGAIN || errno == EACCES;
    if (!held_) release();
    return conflict ? Result::Conflict : Result::Failed;
}

void FileLock::release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    held_ = false;
}

int64_t fileSize(const std::string &path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return -1;
    return static_cast<int64_t>(status.st_size);
}

int64_t freeSpace(const std::string &directory) {
    struct statvfs status;
    if (statvfs(directory.empty() ? "." : directory.c_str(), &status) != 0) return -1;
    // Blocks times their size: 1,000 available blocks of 4,096 bytes give 4,096,000. f_bavail
    // leaves out blocks reserved for privileged processes.
    return static_cast<int64_t>(status.f_bavail) * static_cast<int64_t>(status.f_frsize);
}

bool removeFile(const std::string &path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool renameFile(const std::string &from, const std::string &to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

namespace {

// Copies a file to a new one and syncs the copy; false (the copy removed) on failure.
bool copyFile(const std::string &from, const std::string &to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // O_EXCL refuses an existing target; out is then -1, so the clean-up below cannot delete a
    // file this call did not make.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool copied = out >= 0;
    std::vector<char> buffer(1 << 16);
    while (copied) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            copied = errno == EINTR;
            continue;
        }
        // write may take only part: of 65,536 bytes, after 40,000 the next round offers the other
        // 25,536.
        for (ssize_t done = 0; copied && done < n;) {
            const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w > 0)
                done += w;
            else
                copied = w < 0 && errno == EINTR;
        }
    }
    if (copied) copied = fsync(out) == 0;
    // close can report a late write error, so its result counts too.
    if (out >= 0 && close(out) != 0) copied = false;
    close(in);
    if (!copied && out >= 0) unlink(to.c_str());
    return copied;
}

std::string directoryOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool replaceKeeping(const std::string &path, const std::string &replacement,
                    const std::string &kept) {
    // link never replaces a file: a taken `kept` fails with EEXIST and nothing has changed. The
    // old file needs this second name before the rename takes its first.
    if (link(path.c_str(), kept.c_str()) != 0) {
        // A file system without hard links (FAT32, exFAT) keeps a copy instead.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV && errno != EMLINK &&
            errno != ENOSYS)
            return false;
        if (!copyFile(path, kept)) return false;
    }
    if (rename(replacement.c_str(), path.c_str()) != 0) return false;
    const int directory = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        // Syncing the directory makes the changed names last through a crash. The swap is already
        // done, so the outcome here does not alter the result.
        fsync(directory);
        close(directory);
    }
    return true;
}

}  // namespace drelm
