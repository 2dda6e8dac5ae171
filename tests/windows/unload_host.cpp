// A host that loads DrelmSQLite.dll from beside itself at run time and unloads it
// again, as a client with plug-ins does; the unload tests run it in a process of its
// own, since a test program linked against the DLL keeps it loaded.
//
//   unload_host cycles FILE     50 load/connect/add/disconnect/unload cycles; prints the
//                               handle counts after the first and the last, and fails
//                               when the last is higher than what a load keeps allows
//   unload_host connected FILE  500 adds, then FreeLibrary with the handle still
//                               connected, one second of life and a normal end
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "DrelmSQLite.h"
#include "windows/handle_count.h"

namespace {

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
        wchar_t path[32768];
        DWORD length = GetModuleFileNameW(nullptr, path, 32768);
        while (length > 0 && path[length - 1] != L'\\' && path[length - 1] != L'/') --length;
        path[length] = L'\0';
        wcscat(path, L"DrelmSQLite.dll");
        module = LoadLibraryW(path);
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

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    if (std::strcmp(argv[1], "cycles") == 0) return cycles(argv[2]);
    if (std::strcmp(argv[1], "connected") == 0) return connected(argv[2]);
    return 2;
}
