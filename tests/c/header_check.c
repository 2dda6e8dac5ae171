/* The public header compiles as C99 and its functions link and run from C. */
#include <stdio.h>
#include <string.h>

#include "DrelmSQLite.h"

int main(void) {
    DbContext *db = NULL;
    OrgData org;
    memset(&org, 0, sizeof org);
    if (kovi_SQLite_Initialize() != 0) return 1;
    if (kovi_SQLite_Connect(NULL, &db) != -1 || db != NULL) return 2;
    if (kovi_SQLite_AddOrgData(NULL, &org) != -1) return 3;
    if (kovi_SQLite_DisConnect(NULL) != -1) return 4;
    if (kovi_SQLite_UnInitialize() != 0) return 5;
    printf("DrelmSQLite %s from C\n", DRELM_SQLITE_VERSION);
    return 0;
}
