// The recovery into DEST (recover.h).
#include "store/recover.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "frame/platform.h"
#include "store/files.h"

namespace drelm::store {

namespace {

using Clock = std::chrono::steady_clock;

// The recovery needs room for its scratch database and the new store, each at most
// about the size of the damaged file.
constexpr int64_t kRoomFactor = 2;

// Builds a fresh result, so a failed recovery reports no counts and no time, only the outcome and
// its message.
RecoverResult failure(Outcome outcome, std::string message) {
    RecoverResult result;
    result.outcome = outcome;
    result.message = std::move(message);
    return result;
}

}  // namespace

// The cheap refusals come first, then the recovery into a scratch file, its check and the move.
// DEST is handed over for change only in that last step, and each failure after the worker has run
// removes the scratch file.
RecoverResult recoverInto(const std::string &source, const std::string &dest, bool replace,
                          Progress &progress) {
    const Clock::time_point start = Clock::now();
    switch (pathKind(source)) {
        case PathKind::Missing:
            return failure(Outcome::CannotOpen, "no such file");
        case PathKind::Directory:
            return failure(Outcome::CannotOpen, "a directory, not a file");
        case PathKind::Other:
            return failure(Outcome::CannotOpen, "not a regular file");
        case PathKind::Unknown:
        case PathKind::File:
            break;
    }
    const std::string problem = destProblem(dest, replace);
    if (!problem.empty()) return failure(Outcome::Failed, problem);
    const int64_t size = fileSize(source);
    const int64_t room = freeSpace(directoryOf(dest));
    // A source of 500 MB needs 1000 MB free. An empty source or a negative figure from either call
    // skips this test.
    if (size > 0 && room >= 0 && room < kRoomFactor * size)
        return failure(Outcome::Failed,
                       "the directory of " + dest + " has " + std::to_string(room) +
                           " bytes free, and recovery needs " + std::to_string(kRoomFactor * size));

    // The recovery runs on a thread of its own while this one keeps the progress line.
    const std::string scratch = scratchBeside(dest);
    RecoverResult result;
    std::atomic<bool> done{false};
    bool recovered = false;
    // The worker writes recovered and result.recovery through references without a lock. They may
    // be read only after join(), which must also come before any return, as they live in this
    // frame.
    std::thread worker([&] {
        recovered = recoverStore(source, scratch, result.recovery);
        done = true;
    });
    // The short sleep only sets how soon the end is noticed; update() itself limits how often a
    // line is written.
    while (!done) {
        progress.update("recovering");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    worker.join();
    progress.finish();
    if (!recovered) {
        removeWithJournal(scratch);
        return failure(Outcome::Failed, "recovery failed: " + result.recovery.error);
    }

    // integrityFindings reports no progress of its own, so this line stands unchanged until the
    // check ends.
    progress.update("checking the recovered store");
    const std::string findings = integrityFindings(scratch);
    progress.finish();
    if (!findings.empty()) {
        removeWithJournal(scratch);
        return failure(Outcome::Failed,
                       "the recovered store fails SQLite's integrity check: " + findings);
    }
    const std::string moved = moveIntoPlace(scratch, dest, replace);
    if (!moved.empty()) {
        removeWithJournal(scratch);
        return failure(Outcome::Failed, dest + ": " + moved);
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

}  // namespace drelm::store
