#!/usr/bin/env bash
# The release zip for Windows hosts (make dist's script) used as the package
# root of a project outside the tree: unpacked into a scratch directory, the
# project in tests/install/project is configured against its CMake package,
# which holds voskar-pack.exe only; the toolchain's emulator (Wine) runs it.
# The packed executable must equal what the Linux voskar-pack makes of the
# same DLL and options byte for byte, and run. Removes the scratch directory
# at the end.
#   check_windows_host_package.sh REPO OUT SCRATCH
set -euo pipefail
repo=$1 out=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch/zip"
# The Wine prefixes of the builds below have servers of their own, which
# write into them until they end: ended first.
end_servers() {
  local prefix
  for prefix in "$scratch"/bare-*/voskar-wineprefix; do
    [ -d "$prefix" ] || continue
    WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" wineserver -w </dev/null >/dev/null 2>&1 || true
  done
}
trap 'end_servers; rm -rf "$scratch"' EXIT

cmake -DOUT_DIR="$out" -DSOURCE_DIR="$repo" -DDIST_DIR="$scratch/zip" -P "$repo/cmake/dist.cmake" >/dev/null
zip=$(ls "$scratch"/zip/voskar-onefile-*-windows-x86_64.zip)
(cd "$scratch/zip" && cmake -E tar xf "$zip")
root="${zip%.zip}"
[ -f "$root/bin/voskar-pack.exe" ] && [ ! -e "$root/bin/voskar-pack" ] \
  || { echo "FAIL: the zip should hold bin/voskar-pack.exe and no Linux program"; exit 1; }

cp -r "$repo/tests/install/project" "$scratch/project"
cmake -S "$scratch/project" -B "$scratch/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DVoskarOnefile_DIR="$root/lib/cmake/VoskarOnefile" >"$scratch/configure.log" 2>&1 \
  || { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/build" -v >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }
grep -q "wine-run .*$root/bin/voskar-pack.exe" "$scratch/build.log" \
  || { cat "$scratch/build.log"; echo "FAIL: the build did not pack through voskar-pack.exe under Wine"; exit 1; }

exe="$scratch/build/tool.exe"
mkdir -p "$scratch/linux"
"$out/bin/voskar-pack" --quiet -o "$scratch/linux/tool.exe" --no-session-window --console --level 3 --product Tool \
  --product-version 1.2 \
  --company "Tool Makers" --copyright "(c) Tool Makers" --description "Prints its note" --comments "packed by CMake" \
  "$scratch/build/tool_main.dll" "$scratch/project/data"
cmp "$exe" "$scratch/linux/tool.exe" || { echo "FAIL: voskar-pack.exe packed differently from the Linux voskar-pack"; exit 1; }
"$out/bin/voskar-pack" --quiet -o "$scratch/linux/tool_own_manifest.exe" --console --level 3 \
  --manifest "$scratch/project/tool.manifest" "$scratch/build/tool_main.dll" "$scratch/project/data"
cmp "$scratch/build/tool_own_manifest.exe" "$scratch/linux/tool_own_manifest.exe" \
  || { echo "FAIL: voskar-pack.exe packed the own manifest differently"; exit 1; }
"$repo/tests/tools/read_executable.py" --check "$exe" "$scratch/build/tool_own_manifest.exe"

run=$("$repo/scripts/wine-run" "$exe" | tr -d '\r')
[ "$run" = "note: first note" ] || { echo "FAIL: the packed tool printed '$run'"; exit 1; }

# With bare wine as the emulator and a HOME that must stay empty: two builds
# at once, each making the Wine prefix of its own build directory once (its
# packing steps wait for it), never ~/.wine; the configure run says where.
home="$scratch/home"
mkdir -p "$home"
for n in 1 2; do
  HOME="$home" cmake -S "$scratch/project" -B "$scratch/bare-$n" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DVoskarOnefile_PACK_EMULATOR=wine \
    -DVoskarOnefile_DIR="$root/lib/cmake/VoskarOnefile" >"$scratch/bare-$n.log" 2>&1 \
    || { cat "$scratch/bare-$n.log"; exit 1; }
  grep -qF "voskar-pack.exe runs under wine in the Wine prefix $scratch/bare-$n/voskar-wineprefix" "$scratch/bare-$n.log" \
    || { cat "$scratch/bare-$n.log"; echo "FAIL: the configure run does not say which Wine prefix packs"; exit 1; }
done
(HOME="$home" WINEPREFIX= cmake --build "$scratch/bare-1" >"$scratch/bare-1.log" 2>&1; echo $? >"$scratch/bare-1.status") &
HOME="$home" WINEPREFIX= cmake --build "$scratch/bare-2" >"$scratch/bare-2.log" 2>&1 || { cat "$scratch/bare-2.log"; exit 1; }
wait
[ "$(cat "$scratch/bare-1.status")" = 0 ] || { cat "$scratch/bare-1.log"; echo "FAIL: the first of two builds at once failed"; exit 1; }
[ -z "$(ls -A "$home")" ] || { ls -la "$home"; echo "FAIL: packing wrote into HOME"; exit 1; }
for n in 1 2; do
  [ "$(grep -c "making the Wine prefix" "$scratch/bare-$n.log")" = 1 ] \
    || { cat "$scratch/bare-$n.log"; echo "FAIL: the Wine prefix was not made exactly once"; exit 1; }
  "$out/bin/voskar-pack" --quiet -o "$scratch/linux/tool.exe" --no-session-window --console --level 3 --product Tool \
    --product-version 1.2 --company "Tool Makers" --copyright "(c) Tool Makers" --description "Prints its note" \
    --comments "packed by CMake" "$scratch/bare-$n/tool_main.dll" "$scratch/project/data"
  cmp "$scratch/bare-$n/tool.exe" "$scratch/linux/tool.exe" || { echo "FAIL: the build with bare wine packed differently"; exit 1; }
done

# Without a command that runs Windows programs the package is not found, and
# says why in one sentence.
cmake -S "$scratch/project" -B "$scratch/no-emulator" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DVoskarOnefile_PACK_EMULATOR= \
  -DVoskarOnefile_DIR="$root/lib/cmake/VoskarOnefile" >"$scratch/configure.log" 2>&1 \
  && { echo "FAIL: configured without an emulator"; exit 1; }
message=$(tr '\n' ' ' <"$scratch/configure.log" | tr -s ' ')
grep -qF "holds voskar-pack for Windows hosts only: set VoskarOnefile_PACK_EMULATOR to a command that runs Windows programs here, or use an install for this host" <<<"$message" \
  || { cat "$scratch/configure.log"; echo "FAIL: no clear message without an emulator"; exit 1; }
! grep -q ';' <<<"$(grep -A3 'holds voskar-pack' "$scratch/configure.log")" \
  || { cat "$scratch/configure.log"; echo "FAIL: a stray ';' in the message"; exit 1; }
echo "package for Windows hosts: ok"
