/* Prints the version and the compile options of the SQLite it is linked with, one per
 * line: built here against the system library, it tells what the Windows build must
 * match. */
#include <sqlite3.h>
#include <stdio.h>

int main(void) {
    const char *option;
    int i;
    printf("%s\n", sqlite3_libversion());
    for (i = 0; (option = sqlite3_compileoption_get(i)) != NULL; ++i) printf("%s\n", option);
    return 0;
}
