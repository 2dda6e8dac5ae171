#!/bin/sh
# Installs the built DLL into a scratch prefix and checks the installed tree: the DLL
# in bin/, both import libraries and the .def in lib/, the header and the CMake
# package. A C consumer is cross-built through find_package, a second one is linked
# against the MSVC import library, and where clang and lld-link are at hand a third is
# compiled and linked as MSVC does it, by hand and through the CMake package; all run
# under the emulator.
set -e
build="$1"
source="$2"
toolchain="$3"
emulator="$4"
compiler="$5"
work="$(mktemp -d /tmp/drelm-install-XXXXXX)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/DrelmSQLite.dll lib/DrelmSQLite.dll.a lib/DrelmSQLite.lib lib/DrelmSQLite.def \
    include/DrelmSQLite.h lib/cmake/DrelmSQLite/DrelmSQLiteConfig.cmake; do
    [ -f "$prefix/$file" ] || { echo "missing from the installed tree: $file"; exit 1; }
done

cmake -S "$source/tests/install" -B "$work/cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
cp "$prefix/bin/DrelmSQLite.dll" "$work/cmake/"
"$emulator" "$work/cmake/consumer.exe" a.db
[ -f "$work/cmake/a.db" ] || { echo "the consumer's relative path did not land beside it"; exit 1; }

mkdir "$work/lib"
"$compiler" -std=c99 -Wall -Werror "$source/tests/install/consumer.c" -I"$prefix/include" \
    "$prefix/lib/DrelmSQLite.lib" -o "$work/lib/lib-consumer.exe"
cp "$prefix/bin/DrelmSQLite.dll" "$work/lib/"
"$emulator" "$work/lib/lib-consumer.exe" b.db

# MSVC's way: the MSVC ABI, MSVC's linker and DrelmSQLite.lib. Without an MSVC C
# runtime here, the client is a DLL that needs none, loaded by a mingw program. It is
# built with the default settings, with /Zp1, and on x86 with /Gz, and linked with
# /SAFESEH on x86, as a client that keeps SafeSEH on links it.
if command -v clang >/dev/null 2>&1 && command -v lld-link >/dev/null 2>&1; then
    case "$compiler" in
    *x86_64*) target=x86_64-pc-windows-msvc machine=x64 settings="default zp1" ;;
    *) target=i686-pc-windows-msvc machine="x86 /safeseh" settings="default zp1 gz" ;;
    esac
    "$compiler" -std=c99 -Wall -Werror "$source/tests/install/load_client.c" -o "$work/load_client.exe"
    for setting in $settings; do
        case "$setting" in
        default) option="" ;;
        zp1) option=-fpack-struct=1 ;; # clang-cl's /Zp1
        gz) option=-mrtd ;;            # clang-cl's /Gz
        esac
        mkdir "$work/msvc-$setting"
        cd "$work/msvc-$setting"
        clang --target=$target -fms-compatibility -ffreestanding -fno-stack-protector -O1 -Wall \
            -Werror $option -I"$prefix/include" -c "$source/tests/install/msvc_client.c" \
            -o msvc_client.obj
        lld-link /nologo /dll /noentry /nodefaultlib /machine:$machine msvc_client.obj \
            "$prefix/lib/DrelmSQLite.lib" /out:msvc_client.dll >/dev/null
        cp "$prefix/bin/DrelmSQLite.dll" "$work/load_client.exe" .
        echo "MSVC-built client ($setting):"
        "$emulator" ./load_client.exe c.db
    done
    # The same client as a program of its own built through the CMake package, which must
    # give an MSVC-style consumer DrelmSQLite.lib. Its kernel32 import library is made by
    # LLVM's dlltool: mingw's fails /SAFESEH on x86.
    case "$target" in
    x86_64*) exitProcess=ExitProcess dlltool=i386:x86-64 ;;
    *) exitProcess=ExitProcess@4 dlltool=i386 ;;
    esac
    printf 'LIBRARY kernel32.dll\nEXPORTS\n    %s\n' "$exitProcess" >"$work/kernel32.def"
    llvm-dlltool -m $dlltool -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
    cmake -S "$source/tests/install/msvc" -B "$work/msvc-cmake" \
        -DCMAKE_TOOLCHAIN_FILE="$source/tests/install/msvc/toolchain.cmake" \
        -DDRELM_MSVC_TARGET=$target -DCMAKE_PREFIX_PATH="$prefix" -DKERNEL32="$work/kernel32.lib" \
        >/dev/null
    cmake --build "$work/msvc-cmake" >/dev/null
    cp "$prefix/bin/DrelmSQLite.dll" "$work/msvc-cmake/"
    "$emulator" "$work/msvc-cmake/msvc_client.exe"
    echo "MSVC-built client through the CMake package: ok"
fi
