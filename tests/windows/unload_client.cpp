// A client's own DLL, linked against DrelmSQLite.dll as a plug-in would be, that keeps
// its handle in a global object and disconnects from that object's destructor. The
// destructor runs from the DLL's entry point, under the loader's lock: when the host
// unloads the DLL with FreeLibrary, and when the process ends with the DLL loaded.
// With DRELM_CLIENT_STORE naming a file as the DLL loads, the object's constructor
// does all of it (connect, add, disconnect) under the same lock, before the handle's
// worker thread can even start.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "DrelmSQLite.h"

namespace {

constexpr int kAlarms = 100;

// Connects to the file, creates its tables and adds `alarms` alarms, each acknowledged
// with 0; 0 when every call succeeded.
int addAlarms(DbContext **db, const char *path, int alarms) {
    if (*db || kovi_SQLite_Connect(path, db) != 0) return 1;
    if (kovi_SQLite_CreateTab(*db) != 0) return 2;
    for (int i = 1; i <= alarms; ++i) {
        AlarmInfoData alarm;
        std::memset(&alarm, 0, sizeof alarm);
        std::snprintf(alarm.gId, sizeof alarm.gId, "alarm-%d", i);
        alarm.alarmType = 1;
        if (kovi_SQLite_AddAlarmInfoData(*db, &alarm) != 0) return 3;
    }
    return 0;
}

struct Store {
    DbContext *db = nullptr;
    int loadResult = 0;  // what the constructor's work gave
    Store() {
        char file[MAX_PATH];
        DWORD length = GetEnvironmentVariableA("DRELM_CLIENT_STORE", file, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return;
        loadResult = addAlarms(&db, file, kAlarms);
        if (db && kovi_SQLite_DisConnect(db) != 0 && loadResult == 0) loadResult = 4;
        db = nullptr;
    }
    ~Store() {
        if (db) kovi_SQLite_DisConnect(db);
    }
};

Store store;

}  // namespace

// Adds the alarms on a handle that stays connected for the destructor; 0 when every
// call succeeded.
extern "C" __declspec(dllexport) int clientAddAlarms(const char *path) {
    return addAlarms(&store.db, path, kAlarms);
}

// What the constructor's connect, adds and disconnect gave: 0 when all succeeded (or
// when it had no file to work on). It takes a file, unused, as the other export does.
extern "C" __declspec(dllexport) int clientLoadResult(const char *) {
    return store.loadResult;
}
