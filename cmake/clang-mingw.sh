#!/bin/sh
# Runs a compile or link command that CMake made for the mingw-w64 compiler with clang
# for the same target instead, so that the DLL and its SQLite get CodeView debug
# information and the DLL is linked by lld, which writes it into a PDB
# (cmake/windows.cmake). C++ is given the runtime of gcc's win32 thread model (its
# headers, libstdc++ and libgcc), which makes no thread or lock of winpthreads: the DLL
# keeps no kernel handle behind when a host unloads it.
#
#   sh clang-mingw.sh <target> <source folder> <build folder> <stand-in | -> <CMake's compiler> <arguments>
#
# The target is x86_64-w64-mingw32 or i686-w64-mingw32; clang (for gcc) or clang++ (for
# g++) replaces CMake's compiler. With a stand-in (/drelmsqlite-<version>, in the
# release's builds) the folders' names are taken out of the arguments, since clang and
# lld copy each command line into the PDB: the build folder's paths become relative to
# it (the command runs there), the source folder's relative to the build folder, and
# the debug information's working folder is the stand-in's build folder.
triple="$1"
source="$2"
build="$3"
stand_in="$4"
case "$5" in
*g++*) clang=clang++ ;;
*) clang=clang ;;
esac
shift 5
gcc="$(ls -d /usr/lib/gcc/"$triple"/*-win32 | sort -V | tail -n 1)"
to_source=""
if [ "$stand_in" != - ] && [ "$(pwd -P)" = "$(cd "$build" && pwd -P)" ]; then
    # ../ for each folder from the build folder up to the source folder.
    case "$build/" in
    "$source"/*) to_source="$(printf '%s' "${build#"$source"}" | sed 's|/[^/]*|../|g')" ;;
    esac
fi
for arg; do
    shift
    case "$arg" in
    # gcc's flag that clang lacks (VISIBILITY_INLINES_HIDDEN): what clang does anyway.
    -fno-keep-inline-dllexport) continue ;;
    # The build folder's map: the working folder below stands for it.
    -ffile-prefix-map="$build"=*) [ -z "$to_source" ] || continue ;;
    esac
    if [ -n "$to_source" ]; then
        case "$arg" in
        *"$source"*)
            arg="$(printf '%s\n' "$arg" | sed -e "s|$build/||g" -e "s|$build|.|g" \
                -e "s|$source/|$to_source|g" -e "s|$source|${to_source%/}|g")"
            ;;
        esac
    fi
    set -- "$@" "$arg"
done
# Where CMake asks for debug information, both kinds: CodeView for the PDB, DWARF for gdb.
debug=""
case " $* " in *" -g "*) debug="-gcodeview -gdwarf" ;; esac
[ -z "$to_source" ] || debug="$debug -ffile-compilation-dir=$stand_in/build"
cxx=""
[ "$clang" = clang ] || cxx="-nostdinc++ -isystem $gcc/include/c++ -isystem $gcc/include/c++/$triple
    -isystem $gcc/include/c++/backward"
case " $* " in
*" -c "*) exec "$clang" --target="$triple" --sysroot=/usr/"$triple" $cxx $debug "$@" ;;
*) exec "$clang" --target="$triple" --sysroot=/usr/"$triple" -B"$gcc" -L"$gcc" -fuse-ld=lld "$@" ;;
esac
