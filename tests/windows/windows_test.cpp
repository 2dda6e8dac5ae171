// What only Windows has: a heap that a thread's exit can corrupt, kernel handles that
// stay with every context, drive paths with two separators and UTF-16 file names.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "support.h"
#include "windows/handle_count.h"

namespace {

std::filesystem::path executableDirectory() {
    wchar_t path[32768];
    DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    return std::filesystem::path(std::wstring(path, length)).parent_path();
}

OrgData org(int32_t key) {
    OrgData record = test::zeroed<OrgData>();
    record.orgId = key;
    test::setText(record.orgName, "org " + std::to_string(key));
    return record;
}

using test::processHandleCount;

int32_t countOrgs(DbContext *db) {
    OrgData filter = test::zeroed<OrgData>();
    return kovi_SQLite_SelectOrgData(db, &filter, 0, nullptr);
}

// Client threads that add rows and end, over and over, some starting while others
// end and while handles connect and disconnect: nothing the library keeps per thread
// may be torn down at a thread's exit (that runs under the loader's lock, and a heap
// call there can deadlock against a thread that is starting, or free a block twice).
TEST(WindowsThreads, ClientThreadsThatAddRowsAndExitManyTimesOver) {
    test::TempDir dir;
    constexpr int kRounds = 100, kThreads = 8, kAdds = 3;
    std::atomic<int> failed{0};
    for (int round = 0; round < kRounds; ++round) {
        DbContext *db = nullptr;
        ASSERT_EQ(kovi_SQLite_Connect(dir.file("threads.db").c_str(), &db), 0);
        if (round == 0) ASSERT_EQ(kovi_SQLite_CreateTab(db), 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, round, t] {
                for (int i = 0; i < kAdds; ++i) {
                    OrgData record = org(((round * kThreads) + t) * kAdds + i + 1);
                    if (kovi_SQLite_AddOrgData(db, &record) != 0) ++failed;
                    countOrgs(db);
                }
            });
        }
        for (std::thread &thread : threads) thread.join();
        EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    }
    EXPECT_EQ(failed.load(), 0);

    // The rows are in the file, read by another connection after the threads are gone.
    test::Raw raw(dir.file("threads.db"));
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM org_tab"),
              std::to_string(kRounds * kThreads * kAdds));
}

// Contexts are never freed, so any kernel handle one keeps stays for the life of the
// process: the count must not grow with the number of connects.
TEST(WindowsHandles, CountStaysFlatOverConnectContendDisconnectCycles) {
    test::TempDir dir;
    const std::string path = dir.file("handles.db");
    auto cycle = [&](int n) {
        DbContext *db = nullptr;
        ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
        if (n == 0) kovi_SQLite_CreateTab(db);
        // Two threads on one handle, so that its lock is contended and its worker woken.
        auto work = [&](int base) {
            for (int i = 0; i < 10; ++i) {
                OrgData record = org(base + i);
                kovi_SQLite_AddOrgData(db, &record);
                countOrgs(db);
            }
        };
        std::thread a(work, n * 100), b(work, n * 100 + 50);
        a.join();
        b.join();
        ASSERT_EQ(kovi_SQLite_DisConnect(db), 0);
    };
    for (int n = 0; n < 10; ++n) cycle(n);  // whatever is made once per process
    const DWORD before = processHandleCount();
    ASSERT_GT(before, 0u) << "no way to count the process's handles";
    for (int n = 10; n < 210; ++n) cycle(n);
    const DWORD after = processHandleCount();
    std::cout << "handles before 200 cycles: " << before << ", after: " << after << "\n";
    EXPECT_LE(after, before + 10) << "handles grow with connects";
}

// A relative path with either separator, and with . and .., names a file inside the
// executable's directory, whatever the current directory is.
TEST(WindowsPaths, RelativePathsWithEitherSeparatorLandBesideTheExecutable) {
    const std::filesystem::path home = executableDirectory();
    const std::string folder = "drelm-relative-" + std::to_string(GetCurrentProcessId());
    std::filesystem::create_directories(home / folder / "deeper");
    test::TempDir elsewhere;
    struct Case {
        std::string relative;
        std::filesystem::path expected;  // under the folder
    } cases[] = {
        {folder + "\\a.db", "a.db"},
        {folder + "/b.db", "b.db"},
        {folder + "\\deeper/c.db", "deeper/c.db"},
        {".\\" + folder + "/deeper\\d.db", "deeper/d.db"},
        {folder + "\\deeper\\..\\e.db", "e.db"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.relative);
        ASSERT_TRUE(SetCurrentDirectoryW(std::filesystem::u8path(elsewhere.path()).c_str()));
        DbContext *db = nullptr;
        ASSERT_EQ(kovi_SQLite_Connect(c.relative.c_str(), &db), 0);
        EXPECT_EQ(kovi_SQLite_CreateTab(db), 0);
        EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
        EXPECT_TRUE(std::filesystem::exists(home / folder / c.expected));
        EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::u8path(elsewhere.path())));
    }
    std::error_code ignored;
    std::filesystem::remove_all(home / folder, ignored);
}

// File names beyond ASCII travel as UTF-8 through the interface and reach the disk as
// the same characters, absolute or relative.
TEST(WindowsPaths, NonAsciiDatabasePaths) {
    test::TempDir dir;
    const std::string name = u8"caméra_監視_Überwachung.db";
    const std::string absolute = dir.file(name);
    const std::string relative =
        u8"drelm-относительный-" + std::to_string(GetCurrentProcessId()) + ".db";
    for (const std::string &path : {absolute, relative}) {
        SCOPED_TRACE(path);
        DbContext *db = nullptr;
        ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
        EXPECT_EQ(kovi_SQLite_CreateTab(db), 0);
        OrgData record = org(42);
        EXPECT_EQ(kovi_SQLite_AddOrgData(db, &record), 0);
        EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    }
    const std::filesystem::path besideMe =
        executableDirectory() / std::filesystem::u8path(relative);
    for (const std::filesystem::path &file : {std::filesystem::u8path(absolute), besideMe}) {
        SCOPED_TRACE(file.u8string());
        ASSERT_TRUE(std::filesystem::exists(file));
        test::Raw raw(file.u8string());
        EXPECT_EQ(raw.scalar("SELECT orgName FROM org_tab"), "org 42");
    }
    std::filesystem::remove(besideMe);
}

}  // namespace
