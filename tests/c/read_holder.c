/* Another program reading the database file, as a support tool or a viewer left open on
 * it would: it opens the file with plain SQLite, reads inside a transaction, which keeps
 * the file's read lock, prints "reading", keeps the lock for MS milliseconds, lets it go
 * and prints "done". A connection can commit only once every reader has let go.
 *
 * read_holder PATH MS */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

#include "ack.h"

int main(int argc, char **argv) {
    sqlite3 *db = NULL;
    if (argc != 3 || sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK)
        return 2;
    sqlite3_busy_timeout(db, 60000);
    if (sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_master", NULL, NULL, NULL) !=
        SQLITE_OK)
        return 3;
    printf("reading\n");
    fflush(stdout);
    sleepUs(atol(argv[2]) * 1000);
    if (sqlite3_exec(db, "COMMIT", NULL, NULL, NULL) != SQLITE_OK) return 4;
    printf("done\n");
    fflush(stdout);
    sqlite3_close(db);
    return 0;
}
