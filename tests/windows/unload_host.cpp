// A host that loads DrelmSQLite.dll from beside itself at run time and unloads it
// again, as a client with plug-ins does; the unload tests run it in a process of its
// own, since a test program linked against the DLL keeps it loaded.
//
//   unload_host cycles FILE     50 load/connect/add/disconnect/unload cycles; prints the
//                               handle counts after the first and the last, and fails
//                               when the last is higher than what a load keeps allows
//   unload_host connected FILE  500 adds, then FreeLibrary with the handle still
//                               connected, one second of life and a normal end
//   unload_host client-unload FILE
//                               a client DLL adds 100 alarms, then FreeLibrary of it:
//                               its global destructor disconnects under the loader's
//                               lock; prints how long the unload took, and fails when
//                               a DLL was loaded meanwhile or DrelmSQLite.dll is still
//                               loaded a few seconds later
//   unload_host client-exit FILE
//                               the same, but the client DLL stays loaded as the
//                               process ends, and its destructor disconnects then
//   unload_host client-load FILE
//                               the client DLL's constructor connects, adds 100
//                               alarms and disconnects, all within LoadLibrary
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "DrelmSQLite.h"
#include "windows/handle_count.h"

namespace {

// Loads a DLL from the host's own directory.
HMODULE loadBesideMe(const wchar_t *name) {
    wchar_t path[32768];
    DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    while (length > 0 && path[length - 1] != L'\\' && path[length - 1] != L'/') --length;
    path[length] = L'\0';
    wcscat(path, name);
    return LoadLibraryW(path);
}

// The exports the host calls, looked up in one loaded copy of the DLL.
struct Library {
    HMODULE module = nullptr;
    decltype(&kovi_SQLite_Connect) connect = nullptr;
    decltype(&kovi_SQLite_CreateTab) createTab = nullptr;
    decltype(&kovi_SQLite_AddOrgData) addOrg = nullptr;
    decltype(&kovi_SQLite_DisConnect) disconnect = nullptr;

    template <class Function>
    void find(Function *function, const char *name) {
        *function =
            reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    }
    bool load() {
        module = loadBesideMe(L"DrelmSQLite.dll");
        if (!module) return false;
        find(&connect, "kovi_SQLite_Connect");
        find(&createTab, "kovi_SQLite_CreateTab");
        find(&addOrg, "kovi_SQLite_AddOrgData");
        find(&disconnect, "kovi_SQLite_DisConnect");
        return connect && createTab && addOrg && disconnect;
    }
};

// Adds organisations first..first+count-1; false when one is refused.
bool addOrgs(const Library &library, DbContext *db, int32_t first, int32_t count) {
    for (int32_t key = first; key < first + count; ++key) {
        OrgData record;
        std::memset(&record, 0, sizeof record);
        record.orgId = key;
        std::snprintf(record.orgName, sizeof record.orgName, "org %d", static_cast<int>(key));
        if (library.addOrg(db, &record) != 0) return false;
    }
    return true;
}

// What one load keeps for good. The 32-bit runtime unwinds exceptions by the DWARF
// tables, which every load registers with the GCC runtime under a lock that it makes
// once per load (one kernel handle) and never closes; the 64-bit one unwinds by the
// system's tables and keeps nothing.
constexpr DWORD kKeptPerLoad = sizeof(void *) == 4 ? 1 : 0;

int cycles(const char *file) {
    constexpr int kCycles = 50;
    DWORD first = 0, last = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        Library library;
        if (!library.load()) return 10;
        DbContext *db = nullptr;
        if (library.connect(file, &db) != 0) return 11;
        // The tables are made by the first cycle; later ones find them (-1).
        if (library.createTab(db) != (cycle == 0 ? 0 : -1)) return 12;
        if (!addOrgs(library, db, cycle + 1, 1)) return 13;
        if (library.disconnect(db) != 0) return 14;
        if (!FreeLibrary(library.module)) return 15;
        // Nothing of the DLL may be left in the process once it is unloaded.
        if (GetModuleHandleW(L"DrelmSQLite.dll")) return 16;
        (cycle == 0 ? first : last) = test::processHandleCount();
    }
    std::printf("handles after the first cycle: %lu, after %d: %lu\n",
                static_cast<unsigned long>(first), kCycles, static_cast<unsigned long>(last));
    if (first == 0) return 17;  // no way to count them
    return last <= first + kKeptPerLoad * (kCycles - 1) ? 0 : 1;
}

int connected(const char *file) {
    Library library;
    if (!library.load()) return 10;
    DbContext *db = nullptr;
    if (library.connect(file, &db) != 0) return 11;
    if (library.createTab(db) != 0) return 12;
    if (!addOrgs(library, db, 1, 500)) return 13;
    if (!FreeLibrary(library.module)) return 15;
    Sleep(1000);
    std::printf("lived on after unloading the DLL with a handle connected\n");
    return 0;
}

// Loads the client DLL and calls one of its exports with the file; null when either
// fails.
#define DRELM_WIDE(text) L##text
#define DRELM_WIDEN(text) DRELM_WIDE(text)
HMODULE loadClient(const char *file, const char *function) {
    HMODULE client = loadBesideMe(DRELM_WIDEN(DRELM_UNLOAD_CLIENT));
    if (!client) return nullptr;
    FARPROC address = GetProcAddress(client, function);
    if (!address) return nullptr;
    using Call = int (*)(const char *);
    if (reinterpret_cast<Call>(reinterpret_cast<void (*)()>(address))(file) != 0) return nullptr;
    return client;
}

// Counts the DLLs the process loads while it is asked to, through the loader's own
// notification: a DLL loaded under the loader's lock could wait for a thread that
// waits for that lock.
class DllLoads {
  public:
    DllLoads() {
        using Register =
            LONG(NTAPI *)(ULONG, void(CALLBACK *)(ULONG, const void *, void *), void *, void **);
        auto registerNotification = reinterpret_cast<Register>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrRegisterDllNotification")));
        watching_ =
            registerNotification && registerNotification(0, &DllLoads::notify, this, &cookie_) == 0;
    }
    bool watching() const { return watching_; }
    void count(bool on) { counting_ = on; }
    int loads() const { return loads_; }

  private:
    static void CALLBACK notify(ULONG reason, const void *, void *self) {
        auto *loads = static_cast<DllLoads *>(self);
        if (reason == 1 && loads->counting_) ++loads->loads_;  // 1: loaded, 2: unloaded
    }
    void *cookie_ = nullptr;  // the registration stays for the process's life
    bool watching_ = false;
    bool counting_ = false;
    int loads_ = 0;
};

int clientUnload(const char *file) {
    HMODULE client = loadClient(file, "clientAddAlarms");
    if (!client) return 10;
    DllLoads loads;
    loads.count(true);
    const auto start = std::chrono::steady_clock::now();
    if (!FreeLibrary(client)) return 15;
    const auto unloaded = std::chrono::steady_clock::now();
    loads.count(false);
    std::printf(
        "FreeLibrary of the client DLL, which disconnects in its destructor: %.1f ms, "
        "%d DLLs loaded meanwhile%s\n",
        std::chrono::duration<double, std::milli>(unloaded - start).count(), loads.loads(),
        loads.watching() ? "" : " (not watched: no loader notification)");
    if (loads.loads() != 0) return 17;
    // The worker drops its reference to DrelmSQLite.dll once the loader's lock is free.
    for (int i = 0; i < 500 && GetModuleHandleW(L"DrelmSQLite.dll"); ++i) Sleep(10);
    return GetModuleHandleW(L"DrelmSQLite.dll") ? 16 : 0;
}

int clientExit(const char *file) {
    return loadClient(file, "clientAddAlarms") ? 0 : 10;
}

int clientLoad(const char *file) {
    if (!SetEnvironmentVariableA("DRELM_CLIENT_STORE", file)) return 10;
    HMODULE client = loadClient(file, "clientLoadResult");
    if (!client) return 11;
    return FreeLibrary(client) ? 0 : 15;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    if (std::strcmp(argv[1], "cycles") == 0) return cycles(argv[2]);
    if (std::strcmp(argv[1], "connected") == 0) return connected(argv[2]);
    if (std::strcmp(argv[1], "client-unload") == 0) return clientUnload(argv[2]);
    if (std::strcmp(argv[1], "client-exit") == 0) return clientExit(argv[2]);
    if (std::strcmp(argv[1], "client-load") == 0) return clientLoad(argv[2]);
    return 2;
}
