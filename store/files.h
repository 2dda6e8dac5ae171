// The user's files as the store tool meets them: paths in UTF-8 (spaces and any
// script), what a path names, whether a file may be made at DEST, a scratch name beside
// it, and putting a finished file in place in one step, refusing to replace an existing
// one unless told to. On Windows every name goes through the wide-character calls.
// (Sizes, free space and removal come from the platform layer, frame/platform.h.)
#pragma once

#include <cstdint>
#include <string>

namespace drelm::store {

enum class PathKind { Missing, File, Directory, Other, Unknown };
PathKind pathKind(const std::string &path);

// Why no new file may be put at `dest` (a directory is there, its directory is
// missing, or a file is there and `replace` is not set); empty when one may.
std::string destProblem(const std::string &dest, bool replace);

// The directory that holds `path` ("." for a bare name).
std::string directoryOf(const std::string &path);

// A name beside `path` that no file has yet, for work in progress that becomes `path`.
std::string scratchBeside(const std::string &path);

// Removes a file and the journal SQLite may have left beside it; quiet when missing.
void removeWithJournal(const std::string &path);

// Gives the finished file `from` the name `to` in one step, so that `to` is never seen
// half written, and makes the new name durable (the directory synced on POSIX, a
// write-through move on Windows). Without `replace` an existing `to` is left alone and
// the move fails. An empty result means done; otherwise it says why not.
std::string moveIntoPlace(const std::string &from, const std::string &to, bool replace);

}  // namespace drelm::store
