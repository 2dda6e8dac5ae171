// What a connection can see of the file's content changing, so that the counts and
// pages it remembers (frame/counts.h, frame/paging.h) are used only while the file is
// as they were taken in. SQLite's data version of the main database moves on whenever
// the connection's cached pages stop being the file's content: at a commit of this
// connection, and when a read finds another connection's commit. The connection counts
// the versions it sees that are not its own commits, and its own statements that may
// have changed what it reads (writes made, and rollbacks). Its own commit changes
// neither: what it held the file locked for since it last looked is what it committed.
#pragma once

#include <sqlite3.h>

#include <cstdint>

namespace drelm {

// The file's state as the connection last observed it. A state that could not be read
// equals none.
struct DataState {
    uint64_t others = 0;
    uint64_t ownChanges = 0;
    // Not part of the state: the rows this connection's statements have changed, those
    // changed by triggers included (SQLite's total changes), which tells a write that
    // changed one row from one that changed more.
    int64_t rowChanges = 0;
    bool known = false;
    bool operator==(const DataState &other) const {
        return known && other.known && others == other.others && ownChanges == other.ownChanges;
    }
    bool operator!=(const DataState &other) const { return !(*this == other); }
};

class DataVersion {
  public:
    // Reads the data version after what the connection has run so far, notes another
    // connection's commit when it moved, and gives the state.
    DataState observe(sqlite3 *db);
    // A statement of this connection that may change what it reads: a write, a
    // rollback, an insert applied again.
    void ownChange() { ++ownChanges_; }
    // Around the connection's commit: before it, whether the version last observed was
    // observed under the transaction being committed (no other connection can have
    // committed since); after it, that a commit so made is the connection's own.
    bool heldBeforeCommit(sqlite3 *db) const {
        return seenLocked_ && sqlite3_txn_state(db, "main") != SQLITE_TXN_NONE;
    }
    void transactionEnded(sqlite3 *db, bool ownCommit);
    // SQLite ended the transaction by itself.
    void rolledBack() {
        ++ownChanges_;
        seenLocked_ = false;
    }

  private:
    uint64_t ownChanges_ = 0;
    unsigned int seenVersion_ = 0;
    bool versionSeen_ = false;
    bool seenLocked_ = false;  // the last version was observed under the open transaction
    uint64_t othersCommits_ = 0;
};

}  // namespace drelm
