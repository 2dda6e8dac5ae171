/*
 * Gives the tests a scratch directory, a library handle on a database inside it, and a plain
 * SQLite connection to check what really reached the file. DbTest::SetUp connects, creates the
 * tables and polls through Raw until they are committed. Later, fileRows waits in settle for the
 * library's pending commit and only then opens a new Raw to read. Failed checks in Raw and TempDir
 * are recorded with EXPECT, so the test carries on and callers get an empty result or a fallback
 * path.
 */
#include "support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

extern char **environ;
#endif

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace test {

#ifdef _WIN32

// A new directory in the user's temporary folder, named after the process, a counter
// and the clock so that parallel test processes never share one.
TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    EXPECT_GT(length, 0u);
    std::filesystem::path temp(std::wstring(base, length));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate =
            temp / (L"drelm-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount()));
        // Fails when the name already exists, so success means the directory is new and belongs to
        // this object; otherwise the next counter value is tried.
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate.u8string();
            return;
        }
    }
    ADD_FAILURE() << "no scratch directory could be made";
    path_ = temp.u8string();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::path path = std::filesystem::u8path(path_);
    // After a failed construction path_ is the temporary folder itself, which must not be deleted.
    // The name prefix tells the two apart.
    if (path.filename().u8string().rfind("drelm-test-", 0) == 0)
        std::filesystem::remove_all(path, ignored);
}

#else

TempDir::TempDir() {
    // Has to be a writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/drelm-test-XXXXXX";
    const char *made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path_ = made ? made : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ignored;
    // /tmp is the fallback when no directory could be made, and must survive.
    if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
}

#endif

Raw::Raw(const std::string &path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    // Lets statements wait up to five seconds for a lock the library holds while its worker
    // commits.
    sqlite3_busy_timeout(db_, 5000);
}

Raw::~Raw() {
    sqlite3_close(db_);
}

void Raw::exec(const std::string &sql) {
    char *error = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
    sqlite3_free(error);
}

Rows Raw::query(const std::string &sql) {
    Rows rows;
    sqlite3_stmt *statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
    // The statement is null if preparation failed, and the result is then empty.
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const unsigned char *text = sqlite3_column_text(statement, c);
            row.push_back(text ? reinterpret_cast<const char *>(text) : "<null>");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
}

std::string Raw::scalar(const std::string &sql) {
    Rows rows = query(sql);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
}

void DbTest::SetUp() {
    path = dir.file("test.db");
    ASSERT_EQ(kovi_SQLite_Connect(path.c_str(), &db), 0);
    ASSERT_EQ(kovi_SQLite_CreateTab(db), 0);
    // Start every test from a file that already holds the tables.
    ASSERT_TRUE(eventually([&] {
        Raw raw(path);
        return raw.scalar("SELECT count(*) FROM sqlite_master WHERE type='table'") == "13";
    }));
}

void DbTest::TearDown() {
    // A test that disconnects by itself sets db to null, which avoids a second disconnect here.
    if (db) {
        EXPECT_EQ(kovi_SQLite_DisConnect(db), 0);
    }
}

void DbTest::settle() {
    sqlite3 *probe = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &probe), SQLITE_OK);
    sqlite3_busy_timeout(probe, 0);  // a held lock is an answer, not a wait
    EXPECT_TRUE(eventually([&] {
        // BEGIN IMMEDIATE asks for the write lock at once and fails while the library has
        // uncommitted writes. The ROLLBACK below returns the lock without changing the file.
        if (sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
        return true;
    })) << "the library's changes were never committed";
    sqlite3_close(probe);
}

Rows DbTest::fileRows(const std::string &sql) {
    settle();
    Raw raw(path);
    return raw.query(sql);
}

bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last check after the deadline, in case the condition came true during the final sleep.
    return condition();
}

std::string executableDirectory() {
#ifdef _WIN32
    wchar_t path[32768];
    DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    return std::filesystem::path(std::wstring(path, length)).parent_path().string();
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
#endif
}

std::string readFile(const std::string &path) {
    std::ifstream in(std::filesystem::u8path(path));
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void setVariable(const char *name, const char *value) {
#if defined(_WIN32)
    // An empty value makes _putenv_s remove the variable.
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

#ifndef _WIN32
// The caller owns the returned descriptor and has to close it, and also has to wait for the child
// process.
int spawnWithOutput(std::vector<std::string> args, pid_t *pid) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char *> argv;
    // The pointers refer to the strings in args, a copy that lives until this function returns.
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or a reader of the pipe would never see the end of the
    // output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    *pid = child;
    return fds[0];
}
#endif

}  // namespace test
