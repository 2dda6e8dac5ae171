# Clang compiling and linking as MSVC does (the MSVC ABI, lld-link) for DRELM_MSVC_TARGET
# (x86_64-pc-windows-msvc or i686-pc-windows-msvc), without an MSVC runtime or Windows
# SDK: CMake's compiler checks only compile, and no system library is linked unless
# named.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${DRELM_MSVC_TARGET})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "")
