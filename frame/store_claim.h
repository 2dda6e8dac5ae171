// A connected handle's claim on its store file, which keeps a recovery
// (frame/recovery_at_connect.h) from replacing the file under anyone who has it open.
// Two parts: an in-process registry of the files that this process's handles have
// open (by identity, so that two paths to one file are one entry), and a lock on a
// sidecar file beside the store, `<store>-lock`, that every handle holds shared for
// its life and a recovery takes exclusive, which tells handles of other processes
// using this library too. The sidecar is a file of its own: a lock on a second
// descriptor of the database file would drop SQLite's own locks on that file when
// closed. Programs that open the store without this library are not seen on Linux;
// on Windows the system refuses to replace a file that SQLite holds open.
//
// A sidecar that cannot be made (a directory that cannot be written) leaves the
// handle without one; such a directory cannot take a recovered file either.
#pragma once

#include <chrono>
#include <string>

#include "frame/platform.h"

namespace drelm {

class StoreClaim {
  public:
    // How long a connect waits for another handle's recovery of the file to end.
    static constexpr std::chrono::seconds kRecoveryWait{90};

    StoreClaim() = default;
    ~StoreClaim() { release(); }
    StoreClaim(const StoreClaim &) = delete;
    StoreClaim &operator=(const StoreClaim &) = delete;

    // Takes the sidecar's lock shared, waiting while another handle recovers the
    // file; false when no lock could be had (the handle goes on without one).
    bool share(const std::string &store);
    // Whether the claim is now the only one on the file: the sidecar's lock taken
    // exclusive, and no handle of this process has the file open. Without it, false
    // with the claim shared as before (when it was).
    bool takeAlone();
    // After takeAlone: back to a shared lock.
    void shareAgain();
    // Enters the file that the handle has opened at `store` in the registry.
    void opened(const std::string &store);
    // Leaves the registry and drops the lock.
    void release();
    // Whether the sidecar's lock is held.
    bool held() const { return lock_.held(); }

  private:
    std::string store_;
    std::string sidecar_;
    FileLock lock_;
    FileIdentity identity_;
    bool registered_ = false;
};

// The sidecar whose lock guards a store.
std::string sidecarOf(const std::string &store);

}  // namespace drelm
