#!/usr/bin/env bash
# scripts/wine-prefix and scripts/wine-run never remove or change a Wine
# prefix, or anything else, that they did not create: an existing prefix is
# used as it is, one that another program is still making is waited for,
# anything else at WINEPREFIX is refused with one line that says what it is.
#   wine_prefix_test.sh SCRIPTS_DIR SCRATCH
set -uo pipefail
scripts=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
failures=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
lacks() { ! grep -q "$@"; }  # lacks PATTERN FILE
snapshot() { (cd "$1" && find . -printf '%p %s %T@\n' | sort) 2>/dev/null || cat "$1"; }

# Someone else's prefix: used as it is, nothing written into it.
foreign="$scratch/foreign prefix"
mkdir -p "$foreign/drive_c/users/me"
echo "registry" >"$foreign/system.reg"
echo "precious" >"$foreign/drive_c/users/me/work.txt"
before=$(snapshot "$foreign")
WINEPREFIX="$foreign" "$scripts/wine-prefix" >"$scratch/out" 2>&1
check "an existing prefix is accepted" [ $? -eq 0 ]
check "an existing prefix is left exactly as it was" [ "$(snapshot "$foreign")" = "$before" ]

# A directory that is not a prefix, and a plain file: refused, untouched.
other="$scratch/project"
mkdir -p "$other/src"
echo "code" >"$other/src/main.c"
echo "notes" >"$scratch/a file"
for target in "$other" "$scratch/a file"; do
  before=$(snapshot "$target")
  for script in wine-prefix wine-run; do
    WINEPREFIX="$target" "$scripts/$script" cmd /c exit 0 >"$scratch/out" 2>&1
    status=$?
    check "$script refuses $(basename "$target")" [ $status -ne 0 ]
    check "$script says why for $(basename "$target")" grep -q "is not a Wine prefix; not touching it" "$scratch/out"
    check "$script leaves $(basename "$target") as it was" [ "$(snapshot "$target")" = "$before" ]
  done
done

# A prefix that another program is making (its wineserver runs, the
# registry is not written yet) is waited for, then used; one whose making
# was killed midway is refused as such, with the way to finish it.
half="$scratch/half made"
mkdir -p "$half/drive_c" "$half/dosdevices"
before=$(snapshot "$half")
WINEPREFIX="$half" "$scripts/wine-prefix" >"$scratch/out" 2>&1
check "a half-made prefix is refused" [ $? -ne 0 ]
check "a half-made prefix is named as one" grep -q "is a Wine prefix whose making did not finish" "$scratch/out"
check "the way to finish it is given" grep -qF "finish it with \"WINEPREFIX='$half' wineboot -u\"" "$scratch/out"
check "a half-made prefix is not called no prefix" lacks "is not a Wine prefix" "$scratch/out"
check "a half-made prefix is left as it was" [ "$(snapshot "$half")" = "$before" ]

if command -v wineserver >/dev/null; then
  export WINEDEBUG=-all
  WINEPREFIX="$half" wineserver -p </dev/null >/dev/null 2>&1
  (WINEPREFIX="$half" "$scripts/wine-prefix" >"$scratch/waiting" 2>&1; echo $? >"$scratch/status") &
  for _ in $(seq 3000); do  # until it says it waits (a hang guard of some minutes)
    grep -q "waiting for its wineserver" "$scratch/waiting" 2>/dev/null && break
    [ -f "$scratch/status" ] && break
    sleep 0.1
  done
  check "a prefix being made is waited for" grep -q "is a Wine prefix still being made; waiting" "$scratch/waiting"
  check "nothing is decided while its server runs" [ ! -f "$scratch/status" ]
  WINEPREFIX="$half" wineserver -k </dev/null >/dev/null 2>&1  # saves the registry as it ends
  wait
  check "a prefix whose making finished is used" [ "$(cat "$scratch/status")" = 0 ]
  check "wine-prefix marks nothing in it" [ -z "$(ls -A "$half" | grep voskar)" ]
fi

# The build's own place (out/wineprefix of the checkout, WINEPREFIX unset):
# no advice to unset WINEPREFIX there.
tree="$scratch/tree"
mkdir -p "$tree/out/wineprefix/stuff"
cp -r "$scripts" "$tree/scripts"
(unset WINEPREFIX; "$tree/scripts/wine-prefix") >"$scratch/out" 2>&1
check "the build's own place is refused when it holds something else" [ $? -ne 0 ]
check "no advice to unset WINEPREFIX at the build's own place" lacks "unset WINEPREFIX" "$scratch/out"
check "the build's own place is named as such" grep -q "the build keeps its own prefix there" "$scratch/out"
rm -rf "$tree/out/wineprefix/stuff"
mkdir -p "$tree/out/wineprefix/dosdevices"
(unset WINEPREFIX; "$tree/scripts/wine-prefix") >"$scratch/out" 2>&1
check "a half-made prefix at the build's own place may be removed and made afresh" \
  grep -q "or remove it and run this again to have it made afresh" "$scratch/out"

rm -rf "$scratch"
[ $failures -eq 0 ]
