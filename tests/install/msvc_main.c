/* The entry of msvc_client.exe: msvc_client.c built into a program as MSVC builds one,
 * linked against kernel32 alone (no C runtime), whose exit code is msvcClient's result on
 * a file beside it. */
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
int __cdecl msvcClient(const char *path);

void __cdecl clientEntry(void) {
    ExitProcess((unsigned int)msvcClient("msvc_client.db"));
}
