// What a commit's own file calls tell about it. A COMMIT that SQLite reports failed may
// still have reached the file: with a rollback journal, a commit is in the file once its
// journal is deleted, and a failure after that (the directory's sync, the release of
// the file's lock) is reported as the commit's. Nothing read from the file afterwards can
// tell: another connection may change any row, or commit, between the failure and the
// read. The commit's own calls can: the library opens its files through a VFS that
// passes every call to the system's and notes, for the connection committing on the
// calling thread, the call SQLite makes right after the journal is gone
// (SQLITE_FCNTL_COMMIT_PHASETWO on the database file) and a failed delete of the
// journal, after which it looks whether the journal is still there.
#pragma once

#include <sqlite3.h>

namespace drelm {

// What one commit did, as its file calls tell it.
class CommitWatch {
  public:
    enum class Verdict {
        Landed,     // the journal was deleted: the commit is in the file
        NotLanded,  // the commit stopped before: SQLite rolls it back (a hot journal)
        Unsure,     // the journal's delete was reported failed and the journal is gone
    };

    // Before a COMMIT is stepped on the calling thread: the calls the thread makes from
    // now on are the commit's (a thread steps one statement at a time). False when no
    // watch could be kept (more threads committing at once than the VFS follows): the
    // verdict is then Unsure for any failure.
    bool arm();
    // After the step: the thread's calls are no longer watched.
    void disarm();
    Verdict verdict() const;

    // Called by the VFS.
    void phaseTwo() { phaseTwo_ = true; }
    void deleteFailed(bool journalGone) {
        deleteFailed_ = true;
        journalGone_ = journalGone;
    }

  private:
    bool armed_ = false;
    bool watched_ = false;  // the last commit's calls were watched
    bool phaseTwo_ = false;
    bool deleteFailed_ = false;
    bool journalGone_ = false;
};

// The name of the VFS the library opens its files with, registered on first use over
// the VFS named `base` (null: SQLite's default); null when it cannot be registered.
const char *commitVfs(const char *base);

}  // namespace drelm
