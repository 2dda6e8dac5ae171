// Connecting, disconnecting, the callback, and what a disconnected handle still does.
#ifdef _WIN32
#include <windows.h>
#endif
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support.h"

namespace {

std::string currentDirectory() {
    return std::filesystem::current_path().string();
}

using test::executableDirectory;

// The starting values differ from what the disconnect test expects (message -1, both parameters
// 0), so a field that the callback never wrote cannot pass for a correct one.
struct CallbackLog {
    int calls = 0;
    DbContext *handle = nullptr;
    int32_t msg = 0, param1 = 7, param2 = 7;
    void *userData = nullptr;
};

// userData must point to a CallbackLog that outlives the disconnect. Only the last call's
// arguments are kept, while calls counts them all.
void recordCallback(DbContext *handle, int32_t msg, int32_t p1, int32_t p2, void *userData) {
    CallbackLog *log = static_cast<CallbackLog *>(userData);
    ++log->calls;
    log->handle = handle;
    log->msg = msg;
    log->param1 = p1;
    log->param2 = p2;
    log->userData = userData;
}

void otherCallback(DbContext *, int32_t, int32_t, int32_t, void *) {}

}  // namespace

TEST(Connect, RefusesNullArgumentsAndUnopenableFiles) {
    test::TempDir dir;
    // A marker that is never dereferenced. Being neither null nor a real handle, it shows whether
    // a failed connect wrote anything at all to the output pointer, even a null.
    DbContext *db = reinterpret_cast<DbContext *>(0x1);
    EXPECT_EQ(kovi_SQLite_Connect(nullptr, &db), -1);
    EXPECT_EQ(kovi_SQLite_Connect(dir.file("a.db").c_str(), nullptr), -1);
    // The path was usable and only the output pointer was null, so the absent file shows that the
    // arguments are checked before anything is created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.db")));
    // SQLite creates a missing database file but not missing directories, so this open has to
    // fail.
    EXPECT_EQ(kovi_SQLite_Connect(dir.file("missing/dir/a.db").c_str(), &db), -1);
    EXPECT_EQ(db, reinterpret_cast<DbContext *>(0x1)) << "a failed connect stored a handle";
}

TEST(Connect, ResolvesRelativePathsAgainstTheExecutablesDirectory) {
    test::TempDir elsewhere;
    // Moving away from the executable's directory makes the two possible readings of a relative
    // name lead to different files.
    ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
    // The process id keeps test processes running side by side from sharing a file, since this one
    // lands in the executable's directory.
    const std::string name = "drelm-relative-" + std::to_string(getpid()) + ".db";
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(name.c_str(), &db), 0);
    const std::string expected = executableDirectory() + "/" + name;
    EXPECT_TRUE(std::filesystem::exists(expected));
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file(name)));
    EXPECT_EQ(currentDirectory(), executableDirectory()) << "the change stays for the process";
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    // The file lies outside the temporary directory, so the test has to remove it itself.
    std::filesystem::remove(expected);
}

// A temporary database, an in-memory one and a URI are SQLite's to read: none of them
// is turned into a file name beside the executable.
TEST(Connect, NamesThatSQLiteReadsItselfGoToItAsGiven) {
    const std::string unique = std::to_string(getpid());
    const std::string uri = "file:drelm-uri-" + unique + ".db?mode=rwc";
    for (const std::string &name : {std::string(), std::string(":memory:"), uri}) {
        SCOPED_TRACE(name);
        DbContext *db = nullptr;
        ASSERT_EQ(kovi_SQLite_Connect(name.c_str(), &db), 0);
        EXPECT_EQ(kovi_SQLite_CreateTab(db), 0);
        EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    }
    const std::filesystem::path home = std::filesystem::u8path(executableDirectory());
    EXPECT_FALSE(std::filesystem::exists(home / ":memory:"));
    EXPECT_FALSE(std::filesystem::exists(home / ("file:drelm-uri-" + unique + ".db")));
    EXPECT_TRUE(std::filesystem::exists(home / ("drelm-uri-" + unique + ".db")))
        << "a relative URI names a file in the current directory, the executable's";
    std::filesystem::remove(home / ("drelm-uri-" + unique + ".db"));
}

TEST(Connect, InitializeAndUnInitializeDoNothing) {
    EXPECT_EQ(kovi_SQLite_Initialize(), 0);
    EXPECT_EQ(kovi_SQLite_UnInitialize(), 0);
    test::TempDir dir;
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(dir.file("a.db").c_str(), &db), 0);
    // The same pair runs again with a handle connected: the disconnect below must still return 0
    // after UnInitialize.
    EXPECT_EQ(kovi_SQLite_Initialize(), 0);
    EXPECT_EQ(kovi_SQLite_UnInitialize(), 0);
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
}

TEST(Connect, OpensAnExistingFileWrittenByAnotherProgram) {
    test::TempDir dir;
    {
        // The inner scope ends this connection before the library opens the file.
        test::Raw raw(dir.file("a.db"));
        raw.exec(
            "CREATE TABLE org_tab( id INTEGER PRIMARY KEY, orgId INTEGER, parentId INTEGER, "
            "orgName VARCHAR(128), orgDes VARCHAR(512), treeitem INTEGER );"
            "INSERT INTO org_tab VALUES(NULL, 5, 0, 'Depot', '', 0);");
    }
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(dir.file("a.db").c_str(), &db), 0);
    // The zeroed filter has orgId 0 yet is expected to match the row with orgId 5: a zero there
    // selects everything, not organisation 0.
    OrgData filter{};
    EXPECT_EQ(kovi_SQLite_SelectOrgData(db, &filter, 0, nullptr), 1);
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
}

TEST(DisConnect, CallsTheCallbackOnceWithItsArguments) {
    test::TempDir dir;
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(dir.file("a.db").c_str(), &db), 0);
    CallbackLog log;
    // Registered first and then replaced. Had this one stayed in force, log.calls would remain 0
    // after the disconnect.
    EXPECT_EQ(kovi_SQLite_SetMsgCallback(db, otherCallback, nullptr), 0);
    EXPECT_EQ(kovi_SQLite_SetMsgCallback(db, recordCallback, &log), 0) << "replaces the pair";
    EXPECT_EQ(kovi_SQLite_SetMsgCallback(db, nullptr, nullptr), -1) << "keeps the registration";
    EXPECT_EQ(kovi_SQLite_SetMsgCallback(nullptr, recordCallback, &log), -1);

    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.handle, db);
    EXPECT_EQ(log.msg, -1);
    EXPECT_EQ(log.param1, 0);
    EXPECT_EQ(log.param2, 0);
    EXPECT_EQ(log.userData, &log);

    // The pointer is still valid to pass after a disconnect, and the repeat counts as success;
    // only a null handle gives -1.
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    EXPECT_EQ(log.calls, 1) << "a second disconnect calls nothing";
    EXPECT_EQ(kovi_SQLite_DisConnect(nullptr), -1);
}

// A client that moves or backs up the file in the callback finds it closed: another
// connection can take it exclusively at once.
TEST(DisConnect, CallbackComesAfterTheFileIsClosed) {
    test::TempDir dir;
    struct Check {
        std::string path;
        // SQLITE_OK is 0, so -1 makes the final check fail if the callback never ran.
        int exclusive = -1;
    } check{dir.file("a.db")};
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(check.path.c_str(), &db), 0);
    ASSERT_EQ(kovi_SQLite_CreateTab(db), 0);
    OrgData filter{};
    kovi_SQLite_SelectOrgData(db, &filter, 0, nullptr);  // leaves a read transaction open
    // A lambda without captures converts to a plain function pointer, so what it needs has to come
    // through userData.
    auto callback = [](DbContext *, int32_t, int32_t, int32_t, void *userData) {
        Check *c = static_cast<Check *>(userData);
        sqlite3 *raw = nullptr;
        sqlite3_open(c->path.c_str(), &raw);
        // No busy timeout is set on this connection, so a lock still held by the handle would give
        // an error at once instead of a wait. sqlite3_exec stops at the first failing statement
        // and returns its code.
        c->exclusive = sqlite3_exec(raw, "BEGIN EXCLUSIVE; COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    };
    ASSERT_EQ(kovi_SQLite_SetMsgCallback(db, callback, &check), 0);
    EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    EXPECT_EQ(check.exclusive, SQLITE_OK);
}

// A disconnect on another thread while the first is under way returns 0 once the first
// has finished, its callback included; the callback's own disconnect of the handle,
// on the first's thread, returns 0 at once.
TEST(DisConnect, AFurtherDisConnectReturnsOnceTheFirstHasFinished) {
    test::TempDir dir;
    // The callback sets entered once its own disconnect has returned, waits for open, and sets
    // done as its last act. The fields shared between running threads are atomic; handle is
    // written before the threads start.
    struct Gate {
        DbContext *handle = nullptr;
        std::atomic<bool> entered{false}, open{false}, done{false};
        std::atomic<int> calls{0}, inner{7};
    } gate;
    ASSERT_EQ(kovi_SQLite_Connect(dir.file("a.db").c_str(), &gate.handle), 0);
    auto callback = [](DbContext *h, int32_t, int32_t, int32_t, void *userData) {
        Gate *g = static_cast<Gate *>(userData);
        ++g->calls;
        // If this call waited for the outer disconnect, neither could finish, because the outer
        // one is waiting for this callback to return.
        g->inner = kovi_SQLite_DisConnect(h);
        g->entered = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!g->open && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g->done = true;
    };
    ASSERT_EQ(kovi_SQLite_SetMsgCallback(gate.handle, callback, &gate), 0);
    int32_t first = 7, second = 7;
    std::atomic<bool> secondReturned{false};
    // A plain bool is enough here, as are first and second: each is written by one thread and read
    // only after that thread is joined.
    bool doneWhenSecondReturned = false;
    std::thread one([&] { first = kovi_SQLite_DisConnect(gate.handle); });
    while (!gate.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Started only after entered is set, so the first disconnect is certain to be inside its
    // callback when this one begins.
    std::thread two([&] {
        second = kovi_SQLite_DisConnect(gate.handle);
        // Sampled right after the return. Read after both joins instead, done would be true even
        // if this disconnect had come back too early.
        doneWhenSecondReturned = gate.done;
        secondReturned = true;
    });
    // A slow start of the second thread can only let the next check pass, never fail it;
    // doneWhenSecondReturned is the check that does not depend on timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(secondReturned) << "returned while the first was still under way";
    gate.open = true;
    one.join();
    two.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(doneWhenSecondReturned);
    EXPECT_EQ(gate.inner, 0);
    // Neither the nested disconnect nor the second thread's ran the callback again.
    EXPECT_EQ(gate.calls, 1);
}

TEST(DisConnect, LeavesAHandleThatRefusesTableWorkButStaysSafe) {
    test::TempDir dir;
    DbContext *db = nullptr;
    ASSERT_EQ(kovi_SQLite_Connect(dir.file("a.db").c_str(), &db), 0);
    ASSERT_EQ(kovi_SQLite_CreateTab(db), 0);
    OrgData org{};
    org.orgId = 1;
    ASSERT_EQ(kovi_SQLite_AddOrgData(db, &org), 0);
    OrgData *array = nullptr;
    int32_t count = 0;
    // The one record serves as both the row added and the filter. The array is obtained while
    // connected so that its release can be tried after the disconnect.
    ASSERT_EQ(kovi_SQLite_SelectOrgDataSave(db, &org, &count, &array), 0);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);

    EXPECT_EQ(kovi_SQLite_AddOrgData(db, &org), -1);
    EXPECT_EQ(kovi_SQLite_SelectOrgData(db, &org, 0, nullptr), -1);
    EXPECT_EQ(kovi_SQLite_CreateTab(db), -1);
    EXPECT_EQ(kovi_SQLite_AddUserRightTab(db, "r"), -1);
    EXPECT_EQ(kovi_SQLite_BeginTransaction(db), -1);
    EXPECT_EQ(kovi_SQLite_EndTransaction(db), -1);
    EXPECT_EQ(kovi_SQLite_SetMsgCallback(db, otherCallback, nullptr), 0);
    EXPECT_EQ(kovi_SQLite_FreeOrgDataSave(db, array), 0) << "release needs no connection";

    // The change made before the disconnect is in the file.
    test::Raw raw(dir.file("a.db"));
    // The test never commits by itself, so the library must have brought the row to the file. A
    // count of 1 rather than 2 also shows that the refused second add of the same record wrote
    // nothing.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM org_tab"), "1");
}
