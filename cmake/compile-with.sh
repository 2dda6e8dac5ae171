#!/bin/sh
# Runs a compile or link command that CMake made for one compiler with another one of
# the same version and target: the first argument is the compiler to use, the second
# the one CMake chose, which it replaces. The DLL is built this way with the mingw-w64
# compilers whose runtime uses the system's threads (cmake/windows.cmake).
compiler="$1"
shift 2
exec "$compiler" "$@"
