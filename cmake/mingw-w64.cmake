# Cross-compiling for Windows with Debian's mingw-w64 compilers. The -posix variants
# are the ones whose C++ runtime has std::thread and std::mutex, which the tests use;
# the DLL itself is built with the -win32 variants (cmake/windows.cmake), whose runtime
# keeps no kernel handle behind when the DLL is unloaded. Included by the
# per-architecture toolchain files, which set DRELM_MINGW_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

set(CMAKE_C_COMPILER ${DRELM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DRELM_MINGW_TRIPLE}-g++-posix)
set(DRELM_DLL_CXX_COMPILER ${DRELM_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${DRELM_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${DRELM_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${DRELM_MINGW_TRIPLE}-objdump)

# Libraries, headers and packages come from the mingw tree and from any root added
# with -DCMAKE_FIND_ROOT_PATH (GoogleTest built for Windows); programs run
# here come from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${DRELM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine when it is there.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND EXISTS "${DRELM_WINE}")
    set(CMAKE_CROSSCOMPILING_EMULATOR "${DRELM_WINE}")
endif()
