#!/usr/bin/env bash
# scripts/wine-prefix and scripts/wine-run never remove or change a Wine
# prefix, or anything else, that they did not create: an existing prefix is
# used as it is, anything else at WINEPREFIX is refused with one line.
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

rm -rf "$scratch"
[ $failures -eq 0 ]
