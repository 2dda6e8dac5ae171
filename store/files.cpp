// The store tool's file operations (files.h): std::filesystem with UTF-8 paths for
// the questions, and the system's own calls for the one move that must not replace.
#include "store/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frame/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace drelm::store {

namespace fs = std::filesystem;

namespace {

// Without u8path, Windows would read the bytes in the active code page and miss names outside it.
fs::path native(const std::string &path) {
    return fs::u8path(path);
}

#ifndef _WIN32
// Makes a rename or link in the directory holding `path` survive a power cut.
void syncDirectoryOf(const std::string &path) {
    const int fd = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    // The new name is already in place by now, so a directory that can't be opened or synced is
    // not reported as a failed move.
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}
#endif

}  // namespace

PathKind pathKind(const std::string &path) {
    std::error_code error;
    const fs::file_status status = fs::status(native(path), error);
    // This test comes before the one on `error`, because a missing file can set the error code
    // too. Symbolic links are followed, so a dangling one counts as Missing.
    if (status.type() == fs::file_type::not_found) return PathKind::Missing;
    if (error) return PathKind::Unknown;
    if (status.type() == fs::file_type::regular) return PathKind::File;
    if (status.type() == fs::file_type::directory) return PathKind::Directory;
    return PathKind::Other;
}

std::string directoryOf(const std::string &path) {
    const fs::path parent = native(path).parent_path();
    // "/data/a.db" gives "/data"; "a.db" has an empty parent, which would fail the directory test
    // in destProblem.
    return parent.empty() ? "." : parent.u8string();
}

std::string destProblem(const std::string &dest, bool replace) {
    const PathKind kind = pathKind(dest);
    if (kind == PathKind::Directory) return dest + ": a directory, not a file";
    // Other and Unknown are refused here as well as plain files. A directory is refused above even
    // with `replace`.
    if (kind != PathKind::Missing && !replace) return dest + ": it exists (--force replaces it)";
    std::error_code error;
    if (!fs::is_directory(native(directoryOf(dest)), error)) return dest + ": no such directory";
    return "";
}

std::string scratchBeside(const std::string &path) {
    // For "a.db" the names tried are "a.db.part", "a.db.part-1", "a.db.part-2" and so on. The
    // journal name must be free too: SQLite could take a leftover one for the new database's own
    // and roll it back into it.
    for (unsigned n = 0;; ++n) {
        std::string candidate = path + ".part" + (n ? "-" + std::to_string(n) : "");
        if (pathKind(candidate) == PathKind::Missing &&
            pathKind(candidate + "-journal") == PathKind::Missing)
            return candidate;
    }
}

void removeWithJournal(const std::string &path) {
    removeFile(path);
    removeFile(path + "-journal");
}

std::string moveIntoPlace(const std::string &from, const std::string &to, bool replace) {
#ifdef _WIN32
    // No flag allows a copy, so a move to another volume fails instead of turning into a slow,
    // visible write.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(native(from).c_str(), native(to).c_str(), flags)) return "";
    // Read at once, before another system call can overwrite it.
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return "it exists (--force replaces it)";
    return std::error_code(int(error), std::system_category()).message();
#else
    // rename replaces an existing name silently, so without `replace` link is used: it fails with
    // EEXIST, making the test and the naming a single step.
    if (replace) {
        if (rename(from.c_str(), to.c_str()) != 0) return std::strerror(errno);
    } else if (link(from.c_str(), to.c_str()) == 0) {
        // Both names point at the same file here, so dropping the scratch name leaves `to` whole.
        unlink(from.c_str());
    } else if (errno == EEXIST) {
        return "it exists (--force replaces it)";
    } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
        // A file system without hard links: the check and the rename are two steps.
        if (pathKind(to) != PathKind::Missing) return "it exists (--force replaces it)";
        if (rename(from.c_str(), to.c_str()) != 0) return std::strerror(errno);
    } else {
        return std::strerror(errno);
    }
    // Reached only once the new name exists; every failure has returned above.
    syncDirectoryOf(to);
    return "";
#endif
}

}  // namespace drelm::store
