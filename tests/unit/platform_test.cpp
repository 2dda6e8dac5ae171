// The platform layer: the re-entrant lock, the auto-reset event, the path services,
// the identity of a file, the sidecar lock and the swap of a file for another, on
// whichever system the tests run.
#include "frame/platform.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "scratch.h"

namespace {

using namespace std::chrono_literals;
using drelm::AutoResetEvent;
using drelm::ReentrantLock;

// A second lock() by the holding thread must return at once, and each lock() needs its own
// unlock(): after two takes and one release the lock is still held, so the other thread has to
// stay blocked.
TEST(ReentrantLock, TheHolderTakesItAgainAndOthersWaitForTheLastRelease) {
    ReentrantLock lock;
    lock.lock();
    lock.lock();
    // Atomic because this thread reads the flag while the other may be writing it.
    std::atomic<bool> taken{false};
    std::thread other([&] {
        lock.lock();
        taken = true;
        lock.unlock();
    });
    lock.unlock();
    // Gives the other thread time to reach lock() and get through if the lock lets it. On a slow
    // machine the thread may not have started yet; the check below then passes without proving
    // anything, but it can't fail wrongly.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(taken) << "taken while the holder still held it once";
    lock.unlock();
    other.join();
    EXPECT_TRUE(taken);
}

TEST(AutoResetEvent, ASetReleasesOneWaitAndThenResets) {
    AutoResetEvent event;
    event.set();
    event.set();  // a second set before any wait adds nothing
    // A zero timeout only polls. The first poll uses up the signal left by both sets, so the
    // second one finds nothing.
    EXPECT_TRUE(event.waitFor(0ms));
    EXPECT_FALSE(event.waitFor(0ms)) << "did not reset";
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.waitFor(30ms));
    // The bound is 25ms for a 30ms wait, so a wait that ends up to 5ms early still passes.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms) << "returned before the time was up";
}

TEST(AutoResetEvent, EachSetReleasesOneWaiter) {
    AutoResetEvent event;
    std::atomic<int> released{0};
    // Both threads run this same body, so the counter tells how many waits have ended, not which
    // thread got through.
    auto waiter = [&] {
        event.wait();
        ++released;
    };
    std::thread a(waiter), b(waiter);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(released.load(), 0);
    event.set();
    // The poll stops as soon as one waiter is through, or after five seconds if none comes.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (released.load() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // Leaves time for a second waiter to get through wrongly. Without the pause the count could be
    // read as 1 just before it rose to 2.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(released.load(), 1) << "one set released a number of waiters other than one";
    // This set has to follow the first waiter's release: two sets with no wait between them count
    // as one, and a thread would then stay in wait() and its join would never return.
    event.set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
}

TEST(AutoResetEvent, ASetFromAnotherThreadEndsATimedWait) {
    AutoResetEvent event;
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        event.set();
    });
    auto start = std::chrono::steady_clock::now();
    // The setter signals after about 20ms. A result of true well inside the ten seconds shows that
    // the set ended the wait, not the timeout.
    EXPECT_TRUE(event.waitFor(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The setter uses the event by reference, so it must finish before the event goes out of
    // scope.
    setter.join();
}

TEST(Paths, ExecutableDirectoryHoldsThisProgram) {
    const std::string directory = drelm::executableDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_TRUE(drelm::isAbsolutePath(directory.c_str()));
#ifdef _WIN32
    // The name of the built test program; the test fails if the target is renamed without changing
    // it here.
    const char *program = "drelm_unit_tests.exe";
#else
    const char *program = "drelm_unit_tests";
#endif
    // The joined path is read as UTF-8, so the check also holds for a build directory with
    // non-ASCII characters on Windows.
    EXPECT_TRUE(
        std::filesystem::exists(std::filesystem::u8path(drelm::joinPath(directory, program))));
}

TEST(Paths, WhatIsAbsoluteAndHowARelativePathIsJoined) {
    // On Windows a leading slash or backslash, or a drive letter with its colon, is enough, so
    // even "C:a.db" counts as absolute. Elsewhere only a leading slash counts, and "C:\\a.db" is
    // an ordinary relative name.
    struct Case {
        const char *path;
        bool absolute;
    } cases[] = {
        {"a.db", false},      {"sub/a.db", false}, {"./a.db", false},
        {"../a.db", false},
#ifdef _WIN32
        {"/a.db", true},      {"\\a.db", true},    {"C:\\a.db", true},
        {"c:/a.db", true},    {"C:a.db", true},    {"\\\\server\\share\\a.db", true},
        {"sub\\a.db", false},
#else
        {"/a.db", true}, {"/", true},         {"C:\\a.db", false}, {"\\a.db", false},
#endif
    };
    for (const Case &c : cases) EXPECT_EQ(drelm::isAbsolutePath(c.path), c.absolute) << c.path;

    // A separator is added only where the directory doesn't end in one, and an empty directory
    // adds nothing. On Windows the result is also normalised: slashes turn into backslashes, and
    // ".\\sub\\..\\a.db" under "C:\\data" loses its dot parts and becomes "C:\\data\\a.db".
    struct Join {
        const char *directory;
        const char *relative;
        const char *joined;
    } joins[] = {
        {"", "a.db", "a.db"},
#ifdef _WIN32
        {"C:\\data", "a.db", "C:\\data\\a.db"},
        {"C:\\data\\", "a.db", "C:\\data\\a.db"},
        {"C:\\", "a.db", "C:\\a.db"},
        {"C:\\data", "sub/x/a.db", "C:\\data\\sub\\x\\a.db"},
        {"C:\\data", ".\\sub\\..\\a.db", "C:\\data\\a.db"},
#else
        {"/data", "a.db", "/data/a.db"},
        {"/data/", "a.db", "/data/a.db"},
        {"/", "a.db", "/a.db"},
        {"/data", "sub/a.db", "/data/sub/a.db"},
#endif
    };
    for (const Join &j : joins)
        EXPECT_EQ(drelm::joinPath(j.directory, j.relative), j.joined)
            << j.directory << " + " << j.relative;
}

// A file's identity is the same while SQLite holds it open in a write transaction,
// differs from another file's, goes with the file when it is renamed and is gone
// with it.
TEST(FileIdentity, FollowsTheFileNotItsName) {
    using drelm::FileIdentity;
    using drelm::fileIdentity;
    using drelm::FileLookup;
    unit::ScratchDir dir;
    const std::string store = dir.file("store.db"), other = dir.file("other.db"),
                      moved = dir.file("moved.db");
    { std::ofstream(other) << "another file"; }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    // CREATE TABLE commits by itself, while BEGIN and the INSERT leave a write transaction open,
    // so the lookups below meet a file that SQLite has locked.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); BEGIN; INSERT INTO t VALUES(1);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    FileIdentity first, again, another;
    ASSERT_EQ(fileIdentity(store.c_str(), &first), FileLookup::Found);
    ASSERT_EQ(fileIdentity(store.c_str(), &again), FileLookup::Found);
    EXPECT_EQ(first, again);
    ASSERT_EQ(fileIdentity(other.c_str(), &another), FileLookup::Found);
    EXPECT_NE(first, another);
    // The commit also shows that looking up the identity did not disturb the open transaction.
    EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    // The connection must be closed before the rename, since Windows refuses to rename a file that
    // SQLite has open.
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);

    FileIdentity found;
    std::filesystem::rename(std::filesystem::u8path(store), std::filesystem::u8path(moved));
    EXPECT_EQ(fileIdentity(store.c_str(), &found), FileLookup::Missing);
    ASSERT_EQ(fileIdentity(moved.c_str(), &found), FileLookup::Found);
    EXPECT_EQ(found, first);
    // A file renamed over another takes the name, and the name now names it.
    std::filesystem::rename(std::filesystem::u8path(other), std::filesystem::u8path(moved));
    // The path is the one looked up a moment ago but the file behind it has changed, so an
    // identity remembered by path would be wrong here.
    ASSERT_EQ(fileIdentity(moved.c_str(), &found), FileLookup::Found);
    EXPECT_EQ(found, another);
    std::filesystem::remove(std::filesystem::u8path(moved));
    EXPECT_EQ(fileIdentity(moved.c_str(), &found), FileLookup::Missing);
    // A missing parent directory also reads as Missing, not as some other failure.
    EXPECT_EQ(fileIdentity(dir.file("none/store.db").c_str(), &found), FileLookup::Missing);
}

// Two holders of one sidecar, in one process as in two: shared locks go together, an
// exclusive one goes alone, a shared lock held alone turns exclusive in place, and a
// lock refused leaves the one held as it was.
TEST(FileLock, SharedLocksGoTogetherAndAnExclusiveOneAlone) {
    using drelm::FileLock;
    unit::ScratchDir dir;
    const std::string sidecar = dir.file("store.db-lock");
    // Both holders live in one process, so the lock must belong to the holder. A POSIX record lock
    // from fcntl belongs to the process and would let the second holder through.
    FileLock first, second;
    ASSERT_EQ(first.take(sidecar, FileLock::Mode::Shared), FileLock::Result::Taken);
    EXPECT_EQ(second.take(sidecar, FileLock::Mode::Shared), FileLock::Result::Taken);
    // The first holder still has its shared lock, so the second can't turn its own into an
    // exclusive one.
    EXPECT_EQ(second.take(sidecar, FileLock::Mode::Exclusive), FileLock::Result::Conflict);
    EXPECT_EQ(second.take(sidecar, FileLock::Mode::Shared), FileLock::Result::Taken)
        << "the refused holder takes its shared lock again";
    second.release();
    // The first holder never released its shared lock; it can go exclusive only now that the
    // second has let go.
    EXPECT_EQ(first.take(sidecar, FileLock::Mode::Exclusive), FileLock::Result::Taken);
    EXPECT_EQ(second.take(sidecar, FileLock::Mode::Shared), FileLock::Result::Conflict);
    EXPECT_FALSE(second.held());
    first.release();
    EXPECT_EQ(second.take(sidecar, FileLock::Mode::Shared), FileLock::Result::Taken);
    // With no directory to hold the sidecar the result is Failed, kept apart from Conflict, which
    // means that another holder is in the way.
    EXPECT_EQ(first.take(dir.file("missing/store.db-lock"), FileLock::Mode::Shared),
              FileLock::Result::Failed);
}

// Binary mode keeps Windows from translating line ends. A file that can't be opened reads as an
// empty string.
std::string contentOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The new file takes the path and the old one is kept under its new name.
TEST(ReplaceKeeping, PutsTheNewFileAtThePathAndKeepsTheOld) {
    unit::ScratchDir dir;
    const std::string path = dir.file("store.db"), fresh = dir.file("store.db-new"),
                      kept = dir.file("store.db.kept");
    // The temporary stream is destroyed at the end of the statement, so the file is written out
    // and closed before the swap.
    std::ofstream(path, std::ios::binary) << "old";
    std::ofstream(fresh, std::ios::binary) << "new";
    ASSERT_TRUE(drelm::replaceKeeping(path, fresh, kept));
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_EQ(contentOf(kept), "old");
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // Three bytes are the length of "new". A missing file gives -1, which can't be mistaken for a
    // size.
    EXPECT_EQ(drelm::fileSize(path), 3);
    EXPECT_EQ(drelm::fileSize(fresh), -1);
    EXPECT_GT(drelm::freeSpace(dir.path()), 0);
    EXPECT_TRUE(drelm::removeFile(kept));
    EXPECT_TRUE(drelm::removeFile(kept)) << "a file that is not there is gone";
}

#ifdef _WIN32
// Past the classic limit the joined path takes the long form, which the file
// functions accept at any length; the file is then made and found there.
TEST(Paths, ALongJoinedPathTakesTheLongForm) {
    // Each round adds 17 characters to the first 7, so the loop stops at 313, past the 260 of
    // MAX_PATH.
    std::string directory = "C:\\data";
    while (directory.size() < 300) directory += "\\a_directory_name";
    const std::string joined = drelm::joinPath(directory, "a.db");
    EXPECT_EQ(joined, "\\\\?\\" + directory + "\\a.db");
    // substr(2) drops "C:" and leaves the rest from its backslash on, ready to follow the share.
    // In the long form "\\\\?\\UNC\\" takes the place of the share's two leading backslashes.
    EXPECT_EQ(drelm::joinPath("\\\\server\\share" + directory.substr(2), "a.db"),
              "\\\\?\\UNC\\server\\share" + directory.substr(2) + "\\a.db");
    EXPECT_EQ(drelm::joinPath("C:\\data", "a.db"), "C:\\data\\a.db") << "a short path stays short";
}

TEST(Paths, NonAsciiDirectoriesRoundTripAsUtf8) {
    const std::filesystem::path made =
        std::filesystem::temp_directory_path() / std::filesystem::u8path(u8"drelm-caméra-監視");
    std::filesystem::create_directories(made);
    const std::string previous = std::filesystem::current_path().u8string();
    ASSERT_TRUE(drelm::setCurrentDirectory(made.u8string()));
    EXPECT_EQ(std::filesystem::current_path(), made);
    // The process must leave the directory before it is removed, because Windows won't delete a
    // current directory.
    EXPECT_TRUE(drelm::setCurrentDirectory(previous));
    std::filesystem::remove(made);
    EXPECT_FALSE(drelm::setCurrentDirectory(made.u8string())) << "a missing directory";
    EXPECT_FALSE(drelm::setCurrentDirectory(""));
}
#endif

}  // namespace
