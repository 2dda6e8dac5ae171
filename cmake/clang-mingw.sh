#!/bin/sh
# Runs a compile or link command that CMake made for the mingw-w64 compiler with clang
# for the same target instead, so that the DLL and its SQLite get CodeView debug
# information and the DLL is linked by lld, which writes it into a PDB
# (cmake/windows.cmake). The first argument is the target (x86_64-w64-mingw32,
# i686-w64-mingw32), the second the compiler CMake chose, which clang (for gcc) or
# clang++ (for g++) replaces. C++ is given the runtime of gcc's win32 thread model
# (its headers, libstdc++ and libgcc), which makes no thread or lock of winpthreads: the
# DLL keeps no kernel handle behind when a host unloads it.
triple="$1"
case "$2" in
*g++*) clang=clang++ ;;
*) clang=clang ;;
esac
shift 2
gcc="$(ls -d /usr/lib/gcc/"$triple"/*-win32 | sort -V | tail -n 1)"
# gcc's flags that clang lacks: -fno-keep-inline-dllexport (VISIBILITY_INLINES_HIDDEN)
# is what clang does anyway.
for arg; do
    shift
    [ "$arg" = -fno-keep-inline-dllexport ] || set -- "$@" "$arg"
done
# Where CMake asks for debug information, both kinds: CodeView for the PDB, DWARF for gdb.
debug=""
case " $* " in *" -g "*) debug="-gcodeview -gdwarf" ;; esac
cxx=""
[ "$clang" = clang ] || cxx="-nostdinc++ -isystem $gcc/include/c++ -isystem $gcc/include/c++/$triple
    -isystem $gcc/include/c++/backward"
case " $* " in
*" -c "*) exec "$clang" --target="$triple" --sysroot=/usr/"$triple" $cxx $debug "$@" ;;
*) exec "$clang" --target="$triple" --sysroot=/usr/"$triple" -B"$gcc" -L"$gcc" -fuse-ld=lld "$@" ;;
esac
