#!/bin/sh
# Installs the built library into a scratch prefix and builds a C consumer against it
# twice, through find_package and through pkg-config; both must run.
set -e
build="$1"
source="$2"
work="$(mktemp -d /tmp/drelm-install-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
ls "$work"/prefix/lib*/libDrelmSQLite.so.1 >/dev/null

cmake -S "$source/tests/install" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer" "$work/a.db"

pcdir="$(dirname "$(find "$work/prefix" -name drelmsqlite.pc)")"
flags="$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs drelmsqlite)"
libdir="$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir drelmsqlite)"
cc -std=c99 -Wall -Werror "$source/tests/install/consumer.c" $flags -Wl,-rpath,"$libdir" \
    -o "$work/pc-consumer"
"$work/pc-consumer" "$work/b.db"
