// A host that unloads the DLL: over and over with every handle disconnected, and once
// with a handle still connected. The host is a program of its own (not linked against
// the DLL, which would keep it loaded), started here and judged by its exit code and
// the file it leaves.
#include <windows.h>

#include <filesystem>
#include <string>

#include "support.h"

namespace {

constexpr long kHung = -2;

// Runs the host beside this program with a mode and a file; its exit code, -1 when it
// could not be started, or kHung when it was still running after `limit` and was
// killed.
long runHost(const char *mode, const std::string &file, DWORD limit = INFINITE) {
    wchar_t self[32768];
    DWORD length = GetModuleFileNameW(nullptr, self, 32768);
    const std::filesystem::path program =
        std::filesystem::path(std::wstring(self, length)).parent_path() / DRELM_UNLOAD_HOST;
    std::wstring commandLine = L"\"" + program.wstring() + L"\" " +
                               std::filesystem::u8path(mode).wstring() + L" \"" +
                               std::filesystem::u8path(file).wstring() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    if (WaitForSingleObject(process.hProcess, limit) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        return kHung;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

// Each load of the DLL, with a connect, an add and a disconnect in between, gives back
// the kernel handles it took when it is unloaded: the count after 50 cycles is the
// count after the first (in the 32-bit DLL, plus the one handle a load of its runtime
// keeps). The C++ runtime's threads and locks, and a thread-safe static's guard, each
// kept handles behind for every load.
TEST(WindowsUnload, LoadConnectDisconnectUnloadCyclesKeepNoHandles) {
    test::TempDir dir;
    const std::string path = dir.file("cycles.db");
    EXPECT_EQ(runHost("cycles", path), 0) << "1: more handles after 50 cycles than after one";
    EXPECT_EQ(test::Raw(path).scalar("SELECT count(*) FROM org_tab"), "50");
}

// A host that unloads the DLL with a handle still connected goes on running and ends
// normally: the handle's worker keeps the module loaded while it runs, and commits
// the adds made before the unload.
TEST(WindowsUnload, UnloadingWithAHandleConnectedNeitherCrashesNorLosesTheAdds) {
    test::TempDir dir;
    const std::string path = dir.file("connected.db");
    EXPECT_EQ(runHost("connected", path), 0);
    EXPECT_EQ(test::Raw(path).scalar("SELECT count(*) FROM org_tab"), "500");
}

// A client's DLL that disconnects from a global object's destructor, which runs under
// the loader's lock: when the host unloads the DLL, and when the process ends with the
// DLL loaded; and one that connects, adds and disconnects in its constructor, while
// LoadLibrary holds that lock. The disconnect returns (the worker cannot end its
// thread, or start it, under that lock, so the disconnect does not wait for either)
// and commits every alarm that was acknowledged, loading no DLL on the way (the host
// watches the loader); once the lock is free, the worker ends and DrelmSQLite.dll goes.
TEST(WindowsUnload, ClientDllDisconnectingUnderTheLoadersLock) {
    for (const char *mode : {"client-unload", "client-exit", "client-load"}) {
        SCOPED_TRACE(mode);
        test::TempDir dir;
        const std::string path = dir.file("client.db");
        EXPECT_EQ(runHost(mode, path, 30000), 0) << kHung << ": hung, killed after 30 s";
        EXPECT_EQ(test::Raw(path).scalar("SELECT count(*) FROM alarminfo_tab"), "100");
    }
}

}  // namespace
