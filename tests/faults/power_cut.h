// Power cuts under SQLite: a VFS that wraps the default one and keeps, beside every
// database and journal file it sees, what the storage has made durable: the content as
// of the file's last sync, and the directory entries as of the directory's last sync.
// At a chosen sync point it "cuts the power": it takes the image the storage would show
// after the cut, in which every write and every directory change made since its sync
// may be lost. The process goes on running afterwards (its later calls are of no
// account); the image is then written out as real files and opened by plain SQLite,
// whose hot-journal recovery runs on it as it would after the machine came back.
//
// Directories follow POSIX: creating or deleting a file is durable only once its
// directory is synced. SQLite's unix VFS syncs the directory at the first sync of a
// rollback journal, super-journal or WAL it opened with SQLITE_OPEN_CREATE, and after
// an xDelete whose syncDir argument is set (which the pager sets at synchronous=EXTRA
// when it deletes the journal at the end of a transaction); the shim does the same.
// Any xSync, SQLITE_SYNC_DATAONLY (fdatasync) included, makes the file's content and
// size durable; which syncs also sync the directory is decided by how the file was
// opened, as in the unix VFS, not by the sync's flags.
//
// Sync points, counted from arm(): every xSync of a database or journal file, the
// directory sync that follows the first xSync of a created journal, and the directory
// sync of an xDelete with syncDir. The cut happens just before the chosen one takes
// effect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace powercut {

// What of the unsynced writes reaches the storage before the power goes.
enum class Loss : uint8_t {
    Whole,    // each file keeps all of its unsynced writes or none; unsynced directory
              // changes are all lost
    Sectors,  // each 512-byte sector written since the sync is kept or lost on its own,
              // and each unsynced directory change too
    Torn,     // as Sectors, and one such sector of each file is half written
};
const char *lossName(Loss loss);

enum class Directories : uint8_t {
    Posix,   // a directory change is durable once the directory is synced
    AtOnce,  // a directory change is durable when it is made (a journalling file
             // system that orders metadata; what the model is compared against)
};

struct Cut {
    int64_t atSync = 0;  // the 1-based sync point at which the power goes; 0: none (cutNow())
    Loss loss = Loss::Whole;
    uint64_t seed = 0;  // chooses what is kept, sector by sector and file by file
    Directories directories = Directories::Posix;
};

// Registers the shim as the default VFS (once, before anything opens a file).
void install();
// The VFS underneath, for connections that must not be watched.
const char *baseVfs();

// Forgets every file and image, and counts sync points afresh until the cut. No file
// may be open through the shim. A file it first sees that already exists counts as
// durable as it is.
void arm(const Cut &cut);
// Sync points counted since arm().
int64_t syncPoints();
// Whether the power has been cut.
bool cut();
// Cuts the power now unless it already was (the end of a run past the last sync).
void cutNow();
// Writes the image taken at the cut into `dir` (which must exist), each file under its
// own base name; the names written.
std::vector<std::string> materialise(const std::string &dir);

}  // namespace powercut
