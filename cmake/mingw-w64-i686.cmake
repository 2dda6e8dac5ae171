# 32-bit Windows (x86), tested under Debian's wine32 where it is installed.
set(DRELM_MINGW_TRIPLE i686-w64-mingw32)
set(DRELM_WINE /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
