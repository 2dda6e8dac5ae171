// The fault sweeps. Each runs the workload once for every N, the Nth file call or
// allocation failing, and fails on any crash, hang, leak, undocumented result, change
// made by a call that returned -1, damaged file, or acknowledged write that is not in
// the file afterwards.
//
// DRELM_FAULT_SHARD=k/S runs the Ns with N % S == k, so that CTest can run a sweep in
// parallel shards. DRELM_FAULTS_KNOWN_LOSS=1 reports lost acknowledged writes without
// failing on them (every other check still fails). DRELM_FAULT_ONLY=N runs N alone and
// DRELM_FAULT_TRACE=1 prints every counted call, to follow one run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "injection.h"
#include "scratch.h"
#include "sweep.h"

namespace {

using namespace faults;

void shardOf(int &shard, int &shards) {
    shard = 0;
    shards = 1;
    const char *text = std::getenv("DRELM_FAULT_SHARD");
    if (text && std::sscanf(text, "%d/%d", &shard, &shards) == 2 && shards > 0 && shard >= 0 &&
        shard < shards)
        return;
    shard = 0;
    shards = 1;
}

bool lossIsKnown() {
    const char *text = std::getenv("DRELM_FAULTS_KNOWN_LOSS");
    return text && std::strcmp(text, "1") == 0;
}

void sweep(const char *name, Target target, Persistence persistence, IoError error,
           bool liftBeforeDisconnect = true) {
    Sweep s{name, {}};
    s.options.plan.target = target;
    s.options.plan.persistence = persistence;
    s.options.plan.ioError = error;
    s.options.liftBeforeDisconnect = liftBeforeDisconnect;
    if (const char *only = std::getenv("DRELM_FAULT_ONLY")) s.only = std::atoll(only);
    int shard, shards;
    shardOf(shard, shards);
    Scratch scratch;
    Tally tally = runSweep(s, scratch.path, shard, shards);
    std::string summary = tally.summary(name);
    std::printf("%s", summary.c_str());
    std::fflush(stdout);
    EXPECT_GT(tally.cleanCount, 0) << "the workload made no call of the kind";
    EXPECT_GT(tally.fired, 0) << "no fault was injected";
    EXPECT_EQ(tally.wrong + tally.twice + tally.crashed + tally.leaked + tally.hung, 0) << summary;
    if (lossIsKnown()) {
        if (tally.lost > 0)
            std::printf("%s: %lld runs lost acknowledged writes (known, not failing)\n", name,
                        static_cast<long long>(tally.lost));
    } else {
        EXPECT_EQ(tally.lost, 0) << summary;
    }
}

TEST(IoFaults, EachCallFailsOnce) {
    sweep("each file call failing once", Target::Io, Persistence::Once, IoError::IoErr);
}

TEST(IoFaults, EachGrowingWriteMeetsAFullDisk) {
    sweep("each growing write failing once with SQLITE_FULL", Target::Io, Persistence::Once,
          IoError::Full);
}

TEST(IoFaults, EveryCallFailsFromEachPointUntilBeforeDisconnect) {
    sweep("every file call failing from N until before DisConnect", Target::Io, Persistence::FromN,
          IoError::IoErr);
}

TEST(IoFaults, DiskFullFromEachPointUntilBeforeDisconnect) {
    sweep("the disk full from N until before DisConnect", Target::Io, Persistence::FromN,
          IoError::Full);
}

TEST(IoFaults, DiskStillFullAtDisconnect) {
    sweep("the disk full from N through DisConnect", Target::Io, Persistence::FromN, IoError::Full,
          false);
}

// A commit that reached the file but was reported failed: the journal's unlink done
// and reported failed, or the write lock released (or kept) and reported not released.
// SQLite rolls nothing back, so nothing may be applied a second time.
TEST(IoFaults, EachJournalDeleteDoneButReportedMissing) {
    sweep("each delete done and reported SQLITE_IOERR_DELETE_NOENT", Target::Io, Persistence::Once,
          IoError::DeleteDoneNoent);
}

TEST(IoFaults, EachJournalDeleteDoneButReportedFailed) {
    sweep("each delete done and reported SQLITE_IOERR_DELETE", Target::Io, Persistence::Once,
          IoError::DeleteDone);
}

TEST(IoFaults, EveryJournalDeleteDoneButReportedMissingFromEachPoint) {
    sweep("every delete done and reported SQLITE_IOERR_DELETE_NOENT from N", Target::Io,
          Persistence::FromN, IoError::DeleteDoneNoent);
}

TEST(IoFaults, EachReleaseAfterAWriteReportedFailed) {
    sweep("each release of a write lock done and reported SQLITE_IOERR_UNLOCK", Target::Io,
          Persistence::Once, IoError::UnlockDone);
}

TEST(IoFaults, EachReleaseAfterAWriteFailsKeepingTheLock) {
    sweep("each release of a write lock not done and reported SQLITE_IOERR_UNLOCK", Target::Io,
          Persistence::Once, IoError::UnlockKept);
}

TEST(MemoryFaults, EachSqliteAllocationFailsOnce) {
    sweep("each SQLite allocation failing once", Target::SqliteMemory, Persistence::Once,
          IoError::IoErr);
}

TEST(MemoryFaults, EachLibraryAllocationFailsOnce) {
    sweep("each allocation by the library failing once", Target::LibraryMemory, Persistence::Once,
          IoError::IoErr);
}

}  // namespace

int main(int argc, char **argv) {
    // Before anything initialises SQLite: its allocator, then the VFS.
    faults::install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
