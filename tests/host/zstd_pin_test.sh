#!/usr/bin/env bash
# scripts/build-zstd-windows builds only the pinned libzstd source: files given
# through VOSKAR_ZSTD_DSC that are misnamed, incomplete or differ from the
# pinned hashes are refused with one line, before anything is unpacked or
# built. Runs a copy of the script in a scratch tree (it works below its own
# checkout's out/), so the real build output is never touched; no network.
#   zstd_pin_test.sh SCRIPTS_DIR SCRATCH
set -uo pipefail
scripts=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/tree/scripts" "$scratch/source"
cp "$scripts/build-zstd-windows" "$scratch/tree/scripts/"
script="$scratch/tree/scripts/build-zstd-windows"
failures=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# The pinned file names, as the script lists them; the .dsc comes first.
mapfile -t names < <(sed -n -E 's/^  "(libzstd_[^ ]+) [0-9a-f]{64}"$/\1/p' "$script")
check "the script pins four source files" [ ${#names[@]} -eq 4 ]
dsc=${names[0]}

fill_source() {  # every pinned file, with contents that match no pin
  rm -rf "$scratch/source" && mkdir -p "$scratch/source"
  for name in "${names[@]}"; do echo "not the real $name" >"$scratch/source/$name"; done
}

# case: VOSKAR_ZSTD_DSC value | what is removed from the source directory | expected line
cases=(
  "$scratch/source/$dsc||does not match its pinned SHA-256"
  "$scratch/source/$dsc|${names[2]}|is missing (VOSKAR_ZSTD_DSC)"
  "$scratch/source/libzstd_9.9.9-1.dsc||this tree needs $dsc"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r given removed expected <<<"$entry"
  fill_source
  [ -z "$removed" ] || rm -f "$scratch/source/$removed"
  VOSKAR_ZSTD_DSC="$given" "$script" </dev/null >"$scratch/out" 2>&1
  status=$?
  check "refused: $expected" [ $status -eq 1 ]
  check "says: $expected" grep -qF "$expected" "$scratch/out"
  check "nothing unpacked or built ($expected)" [ ! -e "$scratch/tree/out/deps/zstd-windows" ]
  check "stopped before unpacking ($expected)" bash -c '! grep -qE "dpkg-source|building libzstd" "$1"' _ "$scratch/out"
done

rm -rf "$scratch"
[ $failures -eq 0 ]
