// Observing the file's data version.
#include "frame/data_version.h"

namespace drelm {

DataState DataVersion::observe(sqlite3 *db) {
    DataState state;
    state.ownChanges = ownChanges_;
    state.rowChanges = db ? sqlite3_total_changes64(db) : 0;
    unsigned int version = 0;
    // Read after a query, the version is the one that query saw.
    state.known =
        db && sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK;
    if (state.known) {
        // A version not seen before is another connection's commit; this connection's
        // own commits are taken as seen when they are made (transactionEnded).
        if (!versionSeen_ || version != seenVersion_) ++othersCommits_;
        seenVersion_ = version;
        versionSeen_ = true;
        // While a transaction holds the file, no other connection commits.
        seenLocked_ = sqlite3_txn_state(db, "main") != SQLITE_TXN_NONE;
    }
    state.others = othersCommits_;
    return state;
}

void DataVersion::transactionEnded(sqlite3 *db, bool ownCommit) {
    unsigned int version = 0;
    if (ownCommit &&
        sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK)
        seenVersion_ = version;
    seenLocked_ = false;
}

}  // namespace drelm
