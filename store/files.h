// The user's files as the store tool meets them: paths in UTF-8 (spaces and any
// script), whether one exists and how large it is, a scratch name beside a file, and
// putting a finished file in place in one step, refusing to replace an existing one
// unless told to. On Windows every name goes through the wide-character calls.
#pragma once

#include <cstdint>
#include <string>

namespace drelm::store {

enum class PathKind { Missing, File, Directory, Other, Unknown };
PathKind pathKind(const std::string &path);

// The file's size in bytes; -1 when it cannot be read.
int64_t fileSize(const std::string &path);

// Whether the directory that would hold `path` exists.
bool parentExists(const std::string &path);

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
