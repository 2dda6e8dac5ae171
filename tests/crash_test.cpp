// A process killed while it writes: the file must be intact, and every change the
// library reported done well over a commit interval before the kill must be in it.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <filesystem>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <thread>

#include "support.h"

namespace {

using namespace std::chrono_literals;

#ifdef _WIN32

// The writer, found beside this program, started with its output on a pipe and
// ended by TerminateProcess, which gives it no chance to finish anything.
class Writer {
  public:
    explicit Writer(const std::string &path) {
        wchar_t self[32768];
        DWORD length = GetModuleFileNameW(nullptr, self, 32768);
        std::filesystem::path program =
            std::filesystem::path(std::wstring(self, length)).parent_path() / DRELM_CRASH_WRITER;
        std::wstring commandLine =
            L"\"" + program.wstring() + L"\" \"" + std::filesystem::u8path(path).wstring() + L"\"";

        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        EXPECT_TRUE(CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0,
                                   nullptr, nullptr, &startup, &process_))
            << "cannot start " << program.string();
        CloseHandle(writeEnd);
        if (process_.hThread) CloseHandle(process_.hThread);
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY);
        input_ = fd >= 0 ? _fdopen(fd, "r") : nullptr;
    }
    ~Writer() {
        if (process_.hProcess) kill();
        if (input_) fclose(input_);
    }
    // The next key the writer reported, or 0 at the end of its output.
    int next() {
        int key = 0;
        return input_ && std::fscanf(input_, "%d", &key) == 1 ? key : 0;
    }
    void kill() {
        TerminateProcess(process_.hProcess, 9);
        WaitForSingleObject(process_.hProcess, INFINITE);
        CloseHandle(process_.hProcess);
        process_.hProcess = nullptr;
    }

  private:
    PROCESS_INFORMATION process_ = {};
    FILE *input_ = nullptr;
};

#else

// The writer's output, line by line, with the time each line arrived.
class Writer {
  public:
    explicit Writer(const std::string &path) {
        const int out = test::spawnWithOutput({DRELM_CRASH_WRITER, path}, &pid_);
        EXPECT_GE(out, 0) << "cannot start " << DRELM_CRASH_WRITER;
        if (out >= 0) input_ = fdopen(out, "r");
    }
    ~Writer() {
        if (pid_ > 0) kill();
        if (input_) fclose(input_);
    }
    // The next key the writer reported, or 0 at the end of its output.
    int next() {
        int key = 0;
        return input_ && std::fscanf(input_, "%d", &key) == 1 ? key : 0;
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    FILE *input_ = nullptr;
};

#endif

TEST(Crash, KilledWriterLeavesAnIntactFileWithEveryEarlierChange) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        test::TempDir dir;
        const std::string path = dir.file("crash.db");
        Writer writer(path);
        // Let it write for a while, then note the last key it reported.
        auto start = std::chrono::steady_clock::now();
        int confirmed = 0;
        while (std::chrono::steady_clock::now() - start < 200ms + round * 100ms) {
            int key = writer.next();
            ASSERT_GT(key, 0) << "the writer stopped";
            confirmed = key;
        }
        // Well over a commit interval later, kill it in the middle of its writes.
        auto noted = std::chrono::steady_clock::now();
        int last = confirmed;
        while (std::chrono::steady_clock::now() - noted < 300ms) {
            int key = writer.next();
            if (key == 0) break;
            last = key;
        }
        writer.kill();

        test::Raw raw(path);
        EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(
            raw.scalar("SELECT count(*) FROM org_tab WHERE orgId <= " + std::to_string(confirmed)),
            std::to_string(confirmed));
        EXPECT_LE(std::stoi(raw.scalar("SELECT count(*) FROM org_tab")), last + 1);
    }
}

}  // namespace
