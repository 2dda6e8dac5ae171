/* Makes one statement fail on a handle connected with a relative trace name in the
 * environment; the script that runs it checks where the trace went. */
#include <stddef.h>

#include "DrelmSQLite.h"

int main(void) {
    DbContext *db = NULL;
    if (kovi_SQLite_Connect("relative_trace.db", &db) != 0) return 1;
    /* No such table: the query is refused (no rows) and traced. */
    if (kovi_SQLite_SelectRightData(db, 0, 0, NULL, "no_such_rights") != 0) return 2;
    if (kovi_SQLite_DisConnect(db) != 0) return 3;
    return 0;
}
