/* Client code built as MSVC builds it (clang in MSVC mode, linked by lld-link against
 * DrelmSQLite.lib) into a DLL without a C runtime, so that no MSVC library is needed
 * here; load_client.exe loads it and calls msvcClient. */
#include "DrelmSQLite.h"

__declspec(dllexport) int msvcClient(const char *path) {
    DbContext *db = 0;
    static OrgData org; /* zeroed without a call to the C runtime's memset */
    OrgData *orgs = 0;
    int32_t count = 0;
    if (kovi_SQLite_Connect(path, &db) != 0) return 1;
    if (kovi_SQLite_CreateTab(db) != 0) return 2;
    org.orgId = 9;
    org.orgName[0] = 'M';
    if (kovi_SQLite_AddOrgData(db, &org) != 0) return 3;
    if (kovi_SQLite_SelectOrgDataSave(db, &org, &count, &orgs) != 0 || count != 1) return 4;
    if (orgs[0].orgId != 9 || orgs[0].orgName[0] != 'M' || orgs[0].orgName[1] != 0) return 5;
    kovi_SQLite_FreeOrgDataSave(db, orgs);
    return kovi_SQLite_DisConnect(db) == 0 ? 0 : 6;
}
