#!/bin/sh
# Prepares the SQLite that the library, its tests and its tools are built with
# (cmake/sqlite.cmake runs it when a build directory is configured), from Debian's
# source package of the SQLite version of the system's libsqlite3-dev, as Debian's own
# build prepares it: its patches applied, its autotools files made anew, configured
# with the switches of its rules file. It keeps:
#
#   src/      sqlite3.c, the single file the package's build makes, and the recovery
#             extension's sqlite3recover.c and dbdata.c, which that file leaves out
#   include/  sqlite3.h, sqlite3ext.h and sqlite3recover.h
#   unix/     sqlite_cfg.h, what configure found on this system (which functions and
#             headers there are), for a build that runs here
#   compile-flags  the -DSQLITE_ options of Debian's build (its rules file and what its
#             configure switches turn on), then the options given as arguments
#   version   the package's version
#
#   sh cmake/sqlite-source.sh [-DSQLITE_OPTION...]
#
# prints the folder. It lies in the cache outside the checkout (DRELM_CACHE, by default
# ~/.cache/drelmsqlite) and is named after the version and a digest of this script and
# the options given: a new version, another option or another way of deriving Debian's
# options prepares a folder of its own, never reuses one made otherwise. Messages go to
# standard error.
set -e
script="$(readlink -f "$0")"
cache="${DRELM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/drelmsqlite}"
version="$(dpkg-query -W -f='${Version}' libsqlite3-dev 2>/dev/null)" || true
if [ -z "$version" ]; then
    echo "sqlite-source.sh: no libsqlite3-dev installed (sh scripts/deps core)" >&2
    exit 1
fi
digest="$({ cat "$script"; printf '%s\n' "$@"; } | sha256sum | cut -c1-12)"
out="$cache/sqlite-$version-$digest"
if [ -f "$out/compile-flags" ]; then
    echo "$out"
    exit 0
fi

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get source needs a deb-src entry; derive one from the entries the machine already
# has (same mirrors, suites and components) when none is there.
ensure_deb_src() {
    if grep -Eqs '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/*; then
        return
    fi
    list=/etc/apt/sources.list.d/drelm-deb-src
    stanzas="$(for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done)"
    lines="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -n 's/^deb \(.*\)/deb-src \1/p')"
    [ -z "$stanzas" ] || printf '%s\n' "$stanzas" | as_root tee "$list.sources" >/dev/null
    [ -z "$lines" ] || printf '%s\n' "$lines" | as_root tee "$list.list" >/dev/null
    as_root apt-get update -qq
}

# stanza <first line's pattern>: the lines of the rules file from the first one that
# matches to the first that does not end with a backslash.
stanza() {
    sed -n "/$1/,/[^\\\\]\$/p" debian/rules
}

for tool in apt-get dpkg-source autoreconf libtoolize tclsh make cc; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "sqlite-source.sh: no $tool here (sh scripts/deps core installs what is needed)" >&2
        exit 1
    fi
done
echo "== preparing SQLite $version from Debian's source (once; kept in $out)" >&2
ensure_deb_src
mkdir -p "$cache"
work="$(mktemp -d "$cache/.sqlite-XXXXXX")"
trap 'rm -rf "$work"' EXIT
(
    cd "$work"
    apt-get source -qq "sqlite3=$version" >/dev/null 2>&1 || apt-get source "sqlite3=$version" >&2
    cd sqlite3-*/
    if [ ! -f ext/recover/sqlite3recover.c ]; then
        echo "sqlite-source.sh: SQLite $version has no recovery extension (it came with 3.40)" >&2
        exit 1
    fi
    # As the package's build does (dh_autoreconf): its patches change configure.ac.
    autoreconf -fi >/dev/null 2>&1
    # The package's configure switches (the Tcl interface aside, which nothing here uses).
    switches="$(stanza '\.\/configure' | grep -o -- '--\(en\|dis\)able-[a-z0-9-]*' |
        grep -v -- '-tcl$' || true)"
    ./configure --disable-tcl $switches >/dev/null
    make -s sqlite3.c >/dev/null
    mkdir -p part/src part/include part/unix
    # The recovery extension of 3.40 turns for ever on a free block of a page that names
    # itself as the next with a size under 4 (a crafted or damaged page, met while it
    # looks for the page size): such a block makes the page not a b-tree page.
    sed -i 's/^    if( iNext .. iNext<iFree+nByte ) return 0;$/    if( nByte<4 || (iNext \&\& iNext<iFree+nByte) ) return 0;/' \
        ext/recover/sqlite3recover.c
    cp sqlite3.c ext/recover/sqlite3recover.c ext/recover/dbdata.c part/src/
    cp sqlite3.h sqlite3ext.h ext/recover/sqlite3recover.h part/include/
    cp sqlite_cfg.h part/unix/
    {
        # The options of the package's CFLAGS, then those its configure put in the
        # Makefile's compile lines, then ours.
        stanza '^export CFLAGS' | grep -o -- '-DSQLITE_[^ \\]*'
        sed -n 's/^\(TCC +=\|OPT_FEATURE_FLAGS =\|TEMP_STORE =\)//p' Makefile |
            grep -o -- '-DSQLITE_[^ ]*'
        printf '%s\n' "$@"
    } | awk '!seen[$0]++' >part/compile-flags
    echo "$version" >part/version
    mv part "$work/ready"
)
# Another build may have made the same folder meanwhile; either is the same.
mv -T "$work/ready" "$out" 2>/dev/null || [ -f "$out/compile-flags" ]
echo "$out"
