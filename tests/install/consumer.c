/* A client program built against an installed DrelmSQLite: stores and lists a device. */
#include <DrelmSQLite.h>
#include <stdio.h>
#include <string.h>

/* Each failing step has its own exit code, so the code alone tells where it stopped. The path must
   name a new file: CreateTab gives -1 when every table exists, and the listing must find exactly
   one row. */
int main(int argc, char **argv) {
    DbContext *db = NULL;
    OrgData org, filter, *orgs = NULL;
    int32_t count = 0;
    if (argc < 2 || kovi_SQLite_Connect(argv[1], &db) != 0) return 1;
    if (kovi_SQLite_CreateTab(db) != 0) return 2;
    memset(&org, 0, sizeof org);
    org.orgId = 7;
    strcpy(org.orgName, "Installed");
    if (kovi_SQLite_AddOrgData(db, &org) != 0) return 3;
    memset(&filter, 0, sizeof filter);
    if (kovi_SQLite_SelectOrgDataSave(db, &filter, &count, &orgs) != 0 || count != 1) return 4;
    if (orgs[0].orgId != 7 || strcmp(orgs[0].orgName, "Installed") != 0) return 5;
    /* The library allocated the array, so its own call frees it, while the handle is still open. */
    kovi_SQLite_FreeOrgDataSave(db, orgs);
    if (kovi_SQLite_DisConnect(db) != 0) return 6;
    printf("consumer of DrelmSQLite %s: ok\n", DRELM_SQLITE_VERSION);
    return 0;
}
