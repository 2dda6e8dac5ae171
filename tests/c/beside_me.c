/* Connects to a relative path and reports where the file went: beside the program,
 * however long the program's path is. */
#include <stdio.h>
#include <unistd.h>

#include "DrelmSQLite.h"

int main(void) {
    DbContext *db = NULL;
    char cwd[4096];
    if (kovi_SQLite_Connect("beside.db", &db) != 0) return 1;
    if (kovi_SQLite_CreateTab(db) != 0) return 2;
    if (!getcwd(cwd, sizeof cwd)) return 3;
    if (kovi_SQLite_DisConnect(db) != 0) return 4;
    printf("%s\n", cwd);
    return 0;
}
