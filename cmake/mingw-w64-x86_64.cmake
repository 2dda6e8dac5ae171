# 64-bit Windows (x86-64), tested under Debian's wine64.
set(DRELM_MINGW_TRIPLE x86_64-w64-mingw32)
set(DRELM_WINE /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
