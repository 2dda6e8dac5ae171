// Noticing that the database file a connection opened is no longer the file at its
// path: another file put in its place (a backup renamed over the store), the store
// renamed away, or deleted. SQLite goes on writing through the handle it opened, so a
// commit after that would land in a file nobody will open again, while the journal,
// which lies beside the path, would be taken as hot by the first reader of whatever
// is there now. The watch remembers the file's identity (frame/platform.h) when the
// connection opens it and compares it with what the path names when asked; the
// connection asks before every commit and, once the file is lost, commits nothing.
//
// A file overwritten in place keeps its identity and goes unnoticed, as does one
// replaced and put back between two checks. Memory and temporary databases have no
// path and are never checked.
#pragma once

#include <string>

#include "frame/platform.h"

namespace drelm {

class StoreWatch {
  public:
    enum class State {
        Same,     // the path still names the file opened (or it cannot be told)
        Noticed,  // it does not, found by this check for the first time
        Lost,     // it did not at an earlier check: a lost file stays lost
    };

    // Remembers the identity of the file `path` names now. Nothing is watched for a
    // null or empty path, nor when the file's identity cannot be read.
    void watch(const char *path);
    // Compares the file at the path with the one remembered (one file-system query).
    // A path the system cannot look up just now counts as unchanged.
    State check();
    // Whether an earlier check found the file lost; asks the file system nothing.
    bool lost() const { return lost_; }
    // Whether the path names another file now, or none: a check that remembers
    // nothing (a later check() still notices it).
    bool moved() const;

  private:
    std::string path_;
    FileIdentity identity_;
    bool watching_ = false;
    bool lost_ = false;
};

}  // namespace drelm
