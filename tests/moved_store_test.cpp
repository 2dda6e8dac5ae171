// A store replaced, renamed away or deleted while a handle streams adds into it. The
// handle cannot keep the file it opened (it goes on writing through its open file)
// from being lost, but it must notice: refuse every write from then on, commit
// nothing more into the file it opened, leave whatever now has the name as it was put
// there, and make the disconnect report the acknowledged adds it could not keep.
// Linux only: Windows does not let a file that SQLite holds open be renamed or
// deleted.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support.h"

namespace {

using namespace std::chrono_literals;

using test::readFile;

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// Every byte of an open file, written to `copy`: what the handle left in the file it
// opened, whatever name that file has now, or none.
void copyOpenFile(int fd, const std::string &copy) {
    std::ofstream out(copy, std::ios::binary);
    char buffer[65536];
    off_t offset = 0;
    ssize_t n;
    while ((n = pread(fd, buffer, sizeof buffer, offset)) > 0) {
        out.write(buffer, n);
        offset += n;
    }
    ASSERT_EQ(n, 0) << "cannot read the file the handle opened";
}

size_t occurrences(const std::string &text, const std::string &word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

enum class Change { Replace, RenameAway, Delete };

// One thread adding organisations with keys 1, 2, 3, ... until told to stop or, once
// an add is refused, a hundred adds later.
class Stream {
  public:
    explicit Stream(DbContext *db) : thread_([this, db] { run(db); }) {}
    ~Stream() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    // The key of the add under way or last made: no add with a greater key has begun.
    int32_t lastAttempted() const { return attempted_.load(); }
    int32_t lastAcknowledged() const { return acknowledged_.load(); }
    int32_t firstRefused() const { return firstRefused_.load(); }
    int32_t acknowledgedAfterRefusal() const { return lateAcks_.load(); }

  private:
    void run(DbContext *db) {
        for (int32_t key = 1; !stop_; ++key) {
            OrgData org = test::zeroed<OrgData>();
            org.orgId = key;
            attempted_ = key;
            if (kovi_SQLite_AddOrgData(db, &org) == 0) {
                acknowledged_ = key;
                if (firstRefused_) ++lateAcks_;
            } else if (!firstRefused_) {
                firstRefused_ = key;
            }
            if (firstRefused_ && key - firstRefused_ >= 100) break;
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<int32_t> attempted_{0};
    std::atomic<int32_t> acknowledged_{0};
    std::atomic<int32_t> firstRefused_{0};
    std::atomic<int32_t> lateAcks_{0};
    std::thread thread_;
};

class MovedStore : public ::testing::Test {
  protected:
    void TearDown() override { unsetenv("DRELM_SQLITE_TRACE"); }

    // The change can fall between a commit and the next add, which SQLite itself then
    // refuses: nothing acknowledged is lost and the disconnect rightly says 0. Rounds
    // are run until one had acknowledged adds in flight at the change, which a round
    // all but always has.
    void expectNoticed(Change change) {
        bool lost = false;
        for (int round = 0; round < 5 && !lost && !HasFailure(); ++round)
            streamAndChange(change, round, &lost);
        EXPECT_TRUE(lost) << "no round had an acknowledged add in flight at the change";
    }
    // Streams adds, changes the file under the handle once it has committed some, and
    // checks what the handle did about it. Whether acknowledged adds were lost goes
    // into *lost.
    void streamAndChange(Change change, int round, bool *lost);

    test::TempDir dir;
};

void MovedStore::streamAndChange(Change change, int round, bool *lost) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const std::string name = std::to_string(round);
    const std::string path = dir.file("store" + name + ".db");
    const std::string trace = dir.file("trace" + name + ".log");
    // The backup a support tool restores: a store of its own with one organisation.
    const std::string backup = dir.file("backup" + name + ".db");
    {
        test::Raw raw(backup);
        raw.exec("CREATE TABLE org_tab(orgId INTEGER PRIMARY KEY, orgName TEXT)");
        raw.exec("INSERT INTO org_tab VALUES(424242, 'from the backup')");
    }
    const std::string backupBytes = readFile(backup);
    ASSERT_FALSE(backupBytes.empty());

    setenv("DRELM_SQLITE_TRACE", trace.c_str(), 1);
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
    unsetenv("DRELM_SQLITE_TRACE");
    ASSERT_EQ(kovi_SQLite_CreateTab(db), 0);
    // The file the handle opened, kept open here to read it whatever becomes of its name.
    const int opened = open(path.c_str(), O_RDONLY);
    ASSERT_GE(opened, 0);

    {
        Stream stream(db);
        ASSERT_TRUE(test::eventually([&] { return stream.lastAcknowledged() >= 2000; }, 10s));
        switch (change) {
            case Change::Replace:
                ASSERT_EQ(std::rename(backup.c_str(), path.c_str()), 0);
                break;
            case Change::RenameAway:
                ASSERT_EQ(std::rename(path.c_str(), dir.file("renamed" + name + ".db").c_str()), 0);
                break;
            case Change::Delete:
                ASSERT_EQ(std::remove(path.c_str()), 0);
                break;
        }
        // Read after the change: every add made before it has begun by then.
        const int32_t begunAtChange = stream.lastAttempted();
        // The first commit after the change (within about 10 ms) notices it.
        EXPECT_TRUE(test::eventually([&] { return stream.firstRefused() != 0; }, 5s))
            << "adds went on being acknowledged";
        stream.join();
        EXPECT_EQ(stream.acknowledgedAfterRefusal(), 0) << "an add after a refused one was taken";
        const int32_t lastAcknowledged = stream.lastAcknowledged();

        OrgData org = test::zeroed<OrgData>();
        org.orgId = 999999;
        EXPECT_EQ(kovi_SQLite_AddOrgData(db, &org), -1) << "a later write was taken";
        const int disconnect = kovi_SQLite_DisConnect(db);

        // What the file the handle opened holds: intact, the adds in order without a
        // gap, and none begun after the change, when the handle may have noticed it.
        const std::string original = dir.file("original" + name + ".db");
        copyOpenFile(opened, original);
        close(opened);
        test::Raw raw(original);
        EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
        const int32_t kept = std::atoi(raw.scalar("SELECT count(*) FROM org_tab").c_str());
        EXPECT_EQ(raw.scalar("SELECT coalesce(max(orgId), 0) FROM org_tab"), std::to_string(kept))
            << "the adds kept are not the first ones";
        EXPECT_LE(kept, begunAtChange)
            << "adds made after the change were committed into the file it replaced";
        *lost = kept < lastAcknowledged;
        EXPECT_EQ(disconnect, *lost ? -1 : 0)
            << kept << " adds kept of " << lastAcknowledged << " acknowledged";
    }

    EXPECT_EQ(occurrences(readFile(trace), "event=store-lost"), 1u) << "traced once when noticed";
    // No journal of the handle's is left beside the name: the next opener of whatever
    // the name holds would take it for its own and roll it in.
    EXPECT_FALSE(exists(path + "-journal"));
    switch (change) {
        case Change::Replace:
            EXPECT_TRUE(readFile(path) == backupBytes) << "the restored backup was changed";
            EXPECT_EQ(test::Raw(path).scalar("SELECT orgName FROM org_tab"), "from the backup");
            break;
        case Change::RenameAway:
        case Change::Delete:
            EXPECT_FALSE(exists(path)) << "the handle made a file at the name again";
            break;
    }
}

TEST_F(MovedStore, ABackupRenamedOverItIsLeftAsItWasPutThere) {
    expectNoticed(Change::Replace);
}

TEST_F(MovedStore, RenamedAwayItGetsNothingMore) {
    expectNoticed(Change::RenameAway);
}

TEST_F(MovedStore, DeletedItGetsNothingMoreAndIsNotMadeAgain) {
    expectNoticed(Change::Delete);
}

}  // namespace
