/* Adds organisations 1, 2, 3, ... to a database file until it is killed, writing the
 * key of every add that returned 0 to standard output, one per line. */
#include <stdio.h>
#include <string.h>

#include "DrelmSQLite.h"

int main(int argc, char **argv) {
    DbContext *db = NULL;
    OrgData org;
    int32_t i;
    if (argc < 2 || kovi_SQLite_Connect(argv[1], &db) != 0) return 1;
    kovi_SQLite_CreateTab(db);
    memset(&org, 0, sizeof org);
    for (i = 1;; ++i) {
        org.orgId = i;
        snprintf(org.orgName, sizeof org.orgName, "org %d", i);
        if (kovi_SQLite_AddOrgData(db, &org) != 0) return 2;
        printf("%d\n", i);
        fflush(stdout);
    }
}
