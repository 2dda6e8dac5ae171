// The number of kernel handles the calling process holds, for the Windows tests and
// the programs they start.
#pragma once

#include <windows.h>

#include <vector>

namespace test {

// Wine reports 0 through GetProcessHandleCount; the system's list of all handles,
// filtered by process, is counted then.
inline DWORD processHandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
    struct Entry {  // one handle in the extended system handle list
        void *object;
        ULONG_PTR process;
        ULONG_PTR value;
        ULONG access;
        USHORT backTrace;
        USHORT type;
        ULONG attributes;
        ULONG reserved;
    };
    struct List {
        ULONG_PTR count;
        ULONG_PTR reserved;
        Entry entries[1];
    };
    using Query = LONG(WINAPI *)(ULONG, void *, ULONG, ULONG *);
    auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 0;
    constexpr ULONG kExtendedHandleList = 64;
    constexpr LONG kTooSmall = static_cast<LONG>(0xC0000004);
    std::vector<unsigned char> buffer(1 << 20);
    LONG status;
    ULONG needed = 0;
    while ((status = query(kExtendedHandleList, buffer.data(), static_cast<ULONG>(buffer.size()),
                           &needed)) == kTooSmall)
        buffer.resize(buffer.size() * 2);
    if (status != 0) return 0;
    const List *list = reinterpret_cast<const List *>(buffer.data());
    for (ULONG_PTR i = 0; i < list->count; ++i)
        if (list->entries[i].process == GetCurrentProcessId()) ++count;
    return count;
}

}  // namespace test
