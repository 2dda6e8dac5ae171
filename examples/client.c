/* A client's first hour with DrelmSQLite: connect to a new database file, create the
 * tables, store an organisation tree and list it, then disconnect. */
#include <stdio.h>
#include <string.h>

#include "DrelmSQLite.h"

static void onClosed(DbContext *handle, int32_t msg, int32_t param1, int32_t param2,
                     void *userData) {
    (void)handle;
    (void)param1;
    (void)param2;
    printf("%s: connection closed (message %d)\n", (const char *)userData, msg);
}

static int addOrg(DbContext *db, int32_t orgId, int32_t parentId, const char *name,
                  const char *description) {
    OrgData org;
    memset(&org, 0, sizeof org);
    org.orgId = orgId;
    org.parentId = parentId;
    snprintf(org.orgName, sizeof org.orgName, "%s", name);
    snprintf(org.orgDes, sizeof org.orgDes, "%s", description);
    return kovi_SQLite_AddOrgData(db, &org);
}

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "example.db";
    DbContext *db = NULL;
    OrgData filter, *orgs = NULL;
    int32_t count = 0, i;

    remove(path); /* start from a new file each run */
    if (kovi_SQLite_Connect(path, &db) != 0) {
        fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    kovi_SQLite_SetMsgCallback(db, onClosed, (void *)path);
    if (kovi_SQLite_CreateTab(db) != 0) {
        fprintf(stderr, "cannot create the tables\n");
        return 1;
    }

    /* An organisation tree: a head office with two sites. */
    addOrg(db, 1, 0, "Head office", "Control room and archive");
    addOrg(db, 2, 1, "North site", "Warehouse and gate");
    addOrg(db, 3, 1, "South site", "Car park");

    /* List the sites under the head office: only parentId is set in the filter. */
    memset(&filter, 0, sizeof filter);
    filter.parentId = 1;
    if (kovi_SQLite_SelectOrgDataSave(db, &filter, &count, &orgs) == 0) {
        printf("%d organisations under the head office:\n", count);
        for (i = 0; i < count; ++i)
            printf("  #%d %-12s %s\n", orgs[i].orgId, orgs[i].orgName, orgs[i].orgDes);
        if (count > 0) kovi_SQLite_FreeOrgDataSave(db, orgs);
    }

    kovi_SQLite_DisConnect(db);
    return 0;
}
