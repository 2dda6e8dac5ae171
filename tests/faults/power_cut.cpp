// The power-cut VFS. Every call is forwarded to the VFS it wraps, so the process sees
// real files; beside them the shim keeps a model of the storage: per file (an inode,
// which outlives its name) the content as written and as last synced, and per path the
// inode its name leads to now and the one it leads to as far as the storage knows.
// All of it is under one mutex: the library's worker makes calls while its callers do.
// Syncs are modelled, not made: the real xSync is not called, which keeps a round of
// the test fast and changes nothing the process can see.
#include "power_cut.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <random>

#include "vfs_passthrough.h"

namespace powercut {
namespace {

constexpr size_t kSector = 512;

struct Inode {
    std::string live;     // what the process reads
    std::string durable;  // what the storage holds as of the last sync
};

// A file opened through the shim. `inode` is null for files the model leaves out
// (temporary files, which no power cut concerns).
struct File {
    sqlite3_file base;
    sqlite3_file *real;
    Inode *inode;
    // Set on a journal opened with SQLITE_OPEN_CREATE, as the unix VFS does: its
    // first sync also syncs the directory.
    bool syncDirectory;
    char path[512];
};

struct State {
    std::mutex lock;
    std::vector<std::unique_ptr<Inode>> inodes;
    std::map<std::string, Inode *> live;     // path -> inode, as the process sees it
    std::map<std::string, Inode *> durable;  // path -> inode, as the storage has it
    Cut plan;
    int64_t syncPoints = 0;
    bool cut = false;
    std::vector<std::pair<std::string, std::string>> image;  // path, content
};

State &state() {
    static State *s = new State();  // never destroyed: SQLite may use it at exit
    return *s;
}

sqlite3_vfs *base = nullptr;
sqlite3_vfs wrapper;

std::string directoryOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string baseName(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file's content after the cut: its synced content with some of what was written
// since, as `loss` says.
std::string imageOf(const Inode &inode, Loss loss, std::mt19937_64 &random) {
    const std::string &before = inode.durable, &after = inode.live;
    if (before == after) return before;
    if (loss == Loss::Whole) return random() & 1 ? after : before;
    std::vector<size_t> changed;
    const size_t sectors = (std::max(before.size(), after.size()) + kSector - 1) / kSector;
    for (size_t s = 0; s < sectors; ++s) {
        const size_t at = s * kSector;
        std::string a = at < before.size() ? before.substr(at, kSector) : std::string();
        std::string b = at < after.size() ? after.substr(at, kSector) : std::string();
        if (a != b) changed.push_back(s);
    }
    // A file cut shorter since the sync either was or was not truncated.
    const bool truncated = after.size() < before.size() && (random() & 1);
    const size_t tornSector = loss == Loss::Torn ? changed[random() % changed.size()] : SIZE_MAX;
    const size_t tornAt = 1 + random() % (kSector - 1);
    std::string result = before;
    for (size_t s : changed) {
        const size_t at = s * kSector;
        if (at >= after.size()) continue;  // only past the end of the shorter content
        const size_t end = std::min(at + kSector, after.size());
        size_t keep = random() & 1 ? end - at : 0;
        if (s == tornSector) keep = std::min(tornAt, end - at);
        if (!keep) continue;
        // A sector written past the synced end leaves zeros before it where those
        // sectors did not reach the storage.
        if (result.size() < at + keep) result.resize(at + keep, '\0');
        std::memcpy(&result[at], after.data() + at, keep);
    }
    if (truncated) result.resize(after.size());
    return result;
}

// Takes the image the storage shows after a cut now. The lock is held.
void takeImage(State &s) {
    s.cut = true;
    std::mt19937_64 random(s.plan.seed * 0x9E3779B97F4A7C15ull +
                           static_cast<uint64_t>(s.plan.atSync));
    std::map<std::string, Inode *> names = s.durable;
    if (s.plan.loss != Loss::Whole && s.plan.directories == Directories::Posix) {
        // Each directory change not yet synced may or may not have reached the storage.
        std::map<std::string, Inode *> all = s.durable;
        all.insert(s.live.begin(), s.live.end());
        for (const auto &entry : all) {
            auto now = s.live.find(entry.first);
            Inode *current = now == s.live.end() ? nullptr : now->second;
            auto then = s.durable.find(entry.first);
            Inode *synced = then == s.durable.end() ? nullptr : then->second;
            if (current == synced || !(random() & 1)) continue;
            if (current)
                names[entry.first] = current;
            else
                names.erase(entry.first);
        }
    }
    s.image.clear();
    for (const auto &entry : names)
        s.image.emplace_back(entry.first, imageOf(*entry.second, s.plan.loss, random));
}

// One sync point; the cut comes before it takes effect. The lock is held.
void syncPoint(State &s) {
    ++s.syncPoints;
    if (!s.cut && s.syncPoints == s.plan.atSync) takeImage(s);
}

// The storage learns the directory's entries as they are now. The lock is held.
void syncDirectory(State &s, const std::string &directory) {
    for (auto it = s.durable.begin(); it != s.durable.end();)
        it = directoryOf(it->first) == directory ? s.durable.erase(it) : std::next(it);
    for (const auto &entry : s.live)
        if (directoryOf(entry.first) == directory) s.durable.insert(entry);
}

File *fileOf(sqlite3_file *f) {
    return reinterpret_cast<File *>(f);
}

int fileClose(sqlite3_file *f) {
    File *file = fileOf(f);
    int rc = file->real->pMethods->xClose(file->real);
    std::free(file->real);
    return rc;
}

int fileRead(sqlite3_file *f, void *data, int amount, sqlite3_int64 offset) {
    File *file = fileOf(f);
    return file->real->pMethods->xRead(file->real, data, amount, offset);
}

int fileWrite(sqlite3_file *f, const void *data, int amount, sqlite3_int64 offset) {
    File *file = fileOf(f);
    int rc = file->real->pMethods->xWrite(file->real, data, amount, offset);
    if (rc == SQLITE_OK && file->inode) {
        State &s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        std::string &live = file->inode->live;
        const size_t at = static_cast<size_t>(offset), n = static_cast<size_t>(amount);
        if (live.size() < at + n) live.resize(at + n, '\0');
        std::memcpy(&live[at], data, n);
    }
    return rc;
}

int fileTruncate(sqlite3_file *f, sqlite3_int64 size) {
    File *file = fileOf(f);
    int rc = file->real->pMethods->xTruncate(file->real, size);
    if (rc == SQLITE_OK && file->inode) {
        State &s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        file->inode->live.resize(static_cast<size_t>(size), '\0');
    }
    return rc;
}

int fileSync(sqlite3_file *f, int) {
    File *file = fileOf(f);
    if (!file->inode) return SQLITE_OK;
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    syncPoint(s);
    file->inode->durable = file->inode->live;
    if (file->syncDirectory) {
        // The unix VFS syncs the directory once, after the file's first sync.
        file->syncDirectory = false;
        syncPoint(s);
        syncDirectory(s, directoryOf(file->path));
    }
    return SQLITE_OK;
}

int fileSize(sqlite3_file *f, sqlite3_int64 *size) {
    File *file = fileOf(f);
    return file->real->pMethods->xFileSize(file->real, size);
}

int fileLock(sqlite3_file *f, int level) {
    File *file = fileOf(f);
    return file->real->pMethods->xLock(file->real, level);
}

int fileUnlock(sqlite3_file *f, int level) {
    File *file = fileOf(f);
    return file->real->pMethods->xUnlock(file->real, level);
}

int fileCheckReservedLock(sqlite3_file *f, int *out) {
    File *file = fileOf(f);
    return file->real->pMethods->xCheckReservedLock(file->real, out);
}

int fileControl(sqlite3_file *f, int op, void *arg) {
    File *file = fileOf(f);
    return file->real->pMethods->xFileControl(file->real, op, arg);
}

int fileSectorSize(sqlite3_file *f) {
    File *file = fileOf(f);
    return file->real->pMethods->xSectorSize(file->real);
}

int fileDeviceCharacteristics(sqlite3_file *f) {
    File *file = fileOf(f);
    return file->real->pMethods->xDeviceCharacteristics(file->real);
}

// Version 1: no shared memory (no WAL) and no memory-mapped reads, so that every byte
// the process writes comes through fileWrite.
const sqlite3_io_methods kMethods = {
    1,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

bool modelled(int flags) {
    return flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL |
                    SQLITE_OPEN_WAL);
}

int vfsOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags) {
    File *file = fileOf(f);
    std::memset(file, 0, sizeof *file);
    const bool watched = name && modelled(flags) && !(flags & SQLITE_OPEN_DELETEONCLOSE) &&
                         std::strlen(name) < sizeof file->path;
    int existed = 0;
    if (watched) base->xAccess(base, name, SQLITE_ACCESS_EXISTS, &existed);
    file->real = static_cast<sqlite3_file *>(std::calloc(1, static_cast<size_t>(base->szOsFile)));
    if (!file->real) return SQLITE_NOMEM;
    int rc = base->xOpen(base, name, file->real, flags, outFlags);
    if (rc != SQLITE_OK || !file->real->pMethods) {
        if (file->real->pMethods) file->real->pMethods->xClose(file->real);
        std::free(file->real);
        file->real = nullptr;
        return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
    }
    f->pMethods = &kMethods;
    if (!watched) return SQLITE_OK;
    std::strcpy(file->path, name);
    file->syncDirectory =
        (flags & SQLITE_OPEN_CREATE) &&
        (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL));
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.live.find(name);
    if (found != s.live.end()) {
        file->inode = found->second;
        return SQLITE_OK;
    }
    s.inodes.push_back(std::make_unique<Inode>());
    Inode *inode = file->inode = s.inodes.back().get();
    s.live[name] = inode;
    if (existed) {
        // There before the model: durable as it is.
        sqlite3_int64 size = 0;
        file->real->pMethods->xFileSize(file->real, &size);
        inode->live.resize(static_cast<size_t>(size));
        if (size)
            file->real->pMethods->xRead(file->real, &inode->live[0], static_cast<int>(size), 0);
        inode->durable = inode->live;
        s.durable[name] = inode;
    } else if (s.plan.directories == Directories::AtOnce) {
        s.durable[name] = inode;
    }
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs *, const char *name, int syncDir) {
    // The directory sync is modelled, not made.
    int rc = base->xDelete(base, name, 0);
    if (rc != SQLITE_OK) return rc;
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.live.erase(name)) return rc;
    if (s.plan.directories == Directories::AtOnce) {
        s.durable.erase(name);
    } else if (syncDir) {
        syncPoint(s);
        syncDirectory(s, directoryOf(name));
    }
    return rc;
}

int vfsAccess(sqlite3_vfs *, const char *name, int flags, int *out) {
    return base->xAccess(base, name, flags, out);
}

}  // namespace

const char *lossName(Loss loss) {
    switch (loss) {
        case Loss::Whole:
            return "whole";
        case Loss::Sectors:
            return "sectors";
        case Loss::Torn:
            return "torn";
    }
    return "?";
}

void install() {
    static const bool installed = [] {
        base = sqlite3_vfs_find(nullptr);
        if (!base) return false;
        wrapper = sqlite3_vfs{};
        wrapper.iVersion = 2;
        wrapper.szOsFile = static_cast<int>(sizeof(File));
        wrapper.zName = "power-cut";
        wrapper.xOpen = vfsOpen;
        wrapper.xDelete = vfsDelete;
        wrapper.xAccess = vfsAccess;
        faults::passThrough(&wrapper, base);
        return sqlite3_vfs_register(&wrapper, 1) == SQLITE_OK;
    }();
    if (!installed) {
        std::fprintf(stderr, "cannot register the power-cut VFS\n");
        std::abort();
    }
}

const char *baseVfs() {
    return base ? base->zName : nullptr;
}

void arm(const Cut &cut) {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.inodes.clear();
    s.live.clear();
    s.durable.clear();
    s.image.clear();
    s.plan = cut;
    s.syncPoints = 0;
    s.cut = false;
}

int64_t syncPoints() {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.syncPoints;
}

bool cut() {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.cut;
}

void cutNow() {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.cut) takeImage(s);
}

std::vector<std::string> materialise(const std::string &dir) {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<std::string> names;
    for (const auto &entry : s.image) {
        const std::string name = baseName(entry.first), path = dir + "/" + name;
        FILE *out = std::fopen(path.c_str(), "wb");
        if (!out ||
            std::fwrite(entry.second.data(), 1, entry.second.size(), out) != entry.second.size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::abort();
        }
        std::fclose(out);
        names.push_back(name);
    }
    return names;
}

}  // namespace powercut
