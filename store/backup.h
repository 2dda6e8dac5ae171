// The online copy of a store while its clients keep writing. The whole copy is made
// inside one read transaction on the source: SQLite's backup restarts whenever another
// connection commits between two of its steps, and beside a client committing every
// 10 ms a copy in steps would never end. Held for the copy, the read lets no commit
// through, so the copy is one state of the file, and SQLite's backup steps through it
// without restarting. The library's handles go on taking calls meanwhile: their writes
// wait in their write logs and are committed once the copy lets go of the file.
//
// The copy is made under a scratch name beside DEST, checked with SQLite's integrity
// check, and only then given DEST's name in one step: DEST is never half written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "store/open_store.h"
#include "store/progress.h"

namespace drelm::store {

struct BackupResult {
    Outcome outcome = Outcome::Done;
    std::string message;
    int64_t pages = 0, pageSize = 0;
    double readSeconds = 0;  // how long the source's read transaction lasted
    double seconds = 0;      // the whole copy, its check and its move
};

struct BackupOptions {
    bool replace = false;  // --force: an existing DEST is replaced
    // Pages copied per step (the progress line moves between steps).
    int pagesPerStep = 1024;
    // Called after each step, inside the read that holds the file.
    std::function<void()> afterStep;
};

BackupResult backupStore(const std::string &source, const std::string &dest,
                         const BackupOptions &options, Progress &progress);

}  // namespace drelm::store
