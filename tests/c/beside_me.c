/* Connects to a relative path and reports where the file went: beside the program,
 * however long the program's path is. */
#include <stdio.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "DrelmSQLite.h"

/* The current directory as UTF-8. */
static int currentDirectory(char *out, int size) {
#ifdef _WIN32
    static wchar_t wide[32768];
    DWORD length = GetCurrentDirectoryW(32768, wide);
    if (length == 0 || length >= 32768) return 0;
    return WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, size, NULL, NULL) > 0;
#else
    return getcwd(out, (size_t)size) != NULL;
#endif
}

int main(void) {
    DbContext *db = NULL;
    static char cwd[4 * 32768];
    if (kovi_SQLite_Connect("beside.db", &db) != 0) return 1;
    if (kovi_SQLite_CreateTab(db) != 0) return 2;
    if (!currentDirectory(cwd, (int)sizeof cwd)) return 3;
    if (kovi_SQLite_DisConnect(db) != 0) return 4;
    printf("%s\n", cwd);
    return 0;
}
