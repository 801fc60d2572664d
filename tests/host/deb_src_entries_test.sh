#!/usr/bin/env bash
# scripts/deb-src-entries turns the apt sources of a machine into deb-src
# entries of a separate configuration: one-line entries (with options, and
# deb-src lines already there kept once), deb822 stanzas (Types deb, or deb
# and deb-src, become deb-src; disabled stanzas and comments are left out;
# other fields are kept), and a configuration with no entry refused with one
# line. No network; a scratch directory only.
#   deb_src_entries_test.sh SCRIPTS_DIR SCRATCH
set -uo pipefail
scripts=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/etc/sources.list.d"
failures=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

cat >"$scratch/etc/sources.list" <<'LIST'
# a comment
deb http://archive.example/debian bookworm main
deb [arch=amd64 signed-by=/k.gpg] http://archive.example/extra bookworm main contrib
deb-src http://archive.example/debian bookworm main
LIST
cat >"$scratch/etc/sources.list.d/more.sources" <<'SOURCES'
Types: deb
# the snapshot this mirrors
URIs: http://archive.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/k.gpg

Types: deb deb-src
URIs: http://archive.example/security
Suites: bookworm-security
Components: main

Types: deb
URIs: http://archive.example/off
Suites: bookworm
Components: main
Enabled: no
SOURCES
echo "not a source list" >"$scratch/etc/sources.list.d/ignored.disabled"

"$scripts/deb-src-entries" "$scratch/etc" "$scratch/out" >"$scratch/log" 2>&1
check "derives entries" [ $? -eq 0 ]
expected_list='deb-src http://archive.example/debian bookworm main
deb-src [arch=amd64 signed-by=/k.gpg] http://archive.example/extra bookworm main contrib'
check "one-line entries become deb-src, once each" [ "$(cat "$scratch/out/sources.list")" = "$expected_list" ]
expected_sources='Types: deb-src
URIs: http://archive.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/k.gpg

Types: deb-src
URIs: http://archive.example/security
Suites: bookworm-security
Components: main'
check "deb822 stanzas become deb-src, the disabled one left out" \
  [ "$(cat "$scratch/out/sources.list.d/more.sources")" = "$expected_sources" ]
check "other files are not source lists" [ ! -e "$scratch/out/sources.list.d/ignored.disabled" ]

rm -rf "$scratch/out" "$scratch/etc/sources.list.d/more.sources"
printf '# nothing here\n' >"$scratch/etc/sources.list"
"$scripts/deb-src-entries" "$scratch/etc" "$scratch/out" >"$scratch/log" 2>&1
status=$?
check "no entry: refused" [ $status -eq 1 ]
check "no entry: says so" grep -qF "no apt source entries in $scratch/etc" "$scratch/log"

rm -rf "$scratch"
[ $failures -eq 0 ]
