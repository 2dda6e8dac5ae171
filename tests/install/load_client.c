/* Loads msvc_client.dll from beside itself and runs its msvcClient on the database
 * path given; the result is the exit code. */
#include <stdio.h>
#include <windows.h>

typedef int (*Client)(const char *path);

int main(int argc, char **argv) {
    HMODULE module;
    Client client;
    int rc;
    if (argc < 2) return 100;
    module = LoadLibraryW(L"msvc_client.dll");
    if (!module) return 101;
    client = (Client)(void (*)(void))GetProcAddress(module, "msvcClient");
    if (!client) return 102;
    rc = client(argv[1]);
    printf("MSVC-built client: %d\n", rc);
    return rc;
}
