#!/bin/sh
# The release's refusals (scripts/release --check-only), each on a scratch repository
# whose history is the case's: a header stating the version, a changelog and the
# release script, committed step by step.
#
#   sh gate.sh <scripts/release> <scratch folder>
set -e
script="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
export HOME="$work" GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t.invalid \
    GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t.invalid

# changelog <Unreleased lines, \n between> <heading after "## [">...: a changelog with a
# change under each heading.
changelog() {
    printf '# Changelog\n\n## [Unreleased]\n'
    [ -z "$1" ] || printf '\n%b\n' "$1"
    shift
    for heading in "$@"; do
        printf '\n## [%s\n\n- A change.\n' "$heading"
    done
}
# state <version> <Unreleased lines> <heading>...: the repository's next commit.
state() {
    printf '#define DRELM_SQLITE_VERSION "%s"\n' "$1" >"$repo/include/DrelmSQLite.h"
    version="$1"
    shift
    changelog "$@" >"$repo/CHANGELOG.md"
    git -C "$repo" add -A
    git -C "$repo" commit -qm "version $version"
}

released="1.0.0] - 2026-01-10"
named="1.1.0] - 2026-02-01"
# Each case: its name, the answer expected ("ok" or a part of the refusal), and the
# steps after a first commit of 1.0.0, released.
cases='
ready|may be made|state 1.0.0 "- Added." "$released"; state 1.1.0 "" "$named" "$released"
unreleased_entries|lists 2 lines under Unreleased; they belong under "## [1.1.0] - <date>"|state 1.1.0 "- Added.\\n- Fixed." "$released"
unreleased_after_the_version|lists 1 lines under Unreleased, changes made after 1.0.0|state 1.0.0 "- Added." "$released"
version_not_the_latest|the latest release in CHANGELOG.md is "1.1.0", the version is 1.2.0|state 1.2.0 "" "$named" "$released"
no_date|is not "## [1.1.0] - YYYY-MM-DD"|state 1.1.0 "" "1.1.0]" "$released"
heads_an_earlier_release|1.0.0 heads an earlier release|state 1.0.0 "" "$released" "1.0.0] - 2025-12-01"
tagged|1.1.0 is already the tag v1.1.0|state 1.1.0 "" "$named" "$released"; git -C "$repo" tag v1.1.0 HEAD~1
changes_after_naming|listed changes as Unreleased after it|state 1.1.0 "" "$named" "$released"; state 1.1.0 "- Added." "$named" "$released"; state 1.1.0 "" "$named" "$released"
not_committed|changes that are not committed|state 1.1.0 "" "$named" "$released"; echo "- Later." >>"$repo/CHANGELOG.md"
'
failed=0
while IFS='|' read -r name expected steps; do
    [ -n "$name" ] || continue
    repo="$work/$name"
    mkdir -p "$repo/include" "$repo/scripts"
    cp "$script" "$repo/scripts/release"
    git -C "$repo" init -q
    state 1.0.0 "" "$released"
    eval "$steps"
    if answer="$(sh "$repo/scripts/release" --check-only 2>&1)"; then status=0; else status=$?; fi
    case "$expected" in
    "may be made") [ "$status" -eq 0 ] || { echo "$name: refused: $answer"; failed=1; continue; } ;;
    *) [ "$status" -eq 1 ] || { echo "$name: not refused ($status): $answer"; failed=1; continue; } ;;
    esac
    case "$answer" in
    *"$expected"*) ;;
    *) echo "$name: answered \"$answer\", not \"...$expected...\""; failed=1 ;;
    esac
done <<EOF_CASES
$cases
EOF_CASES
exit "$failed"
