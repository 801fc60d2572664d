#!/usr/bin/env bash
# Builds the Debian package (make deb's project) into a scratch directory,
# unpacks it into a scratch root with dpkg -x, and packs the sample
# application with the installed voskar-pack: the result must equal the
# build's own pack of it (FIXTURE, packed as NAME.exe with --console) byte
# for byte. Removes the scratch directory at the end.
#   check_deb.sh REPO OUT SCRATCH HELLO_DLL HELLO_APP FIXTURE
set -euo pipefail
repo=$1 out=$2 scratch=$3 hello_dll=$4 hello_app=$5 fixture=$6
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

cmake -S "$repo/cmake/deb" -B "$scratch/deb" -DOUT_DIR="$out" -DDEB_DIR="$scratch" >/dev/null
(cd "$scratch/deb" && cpack >/dev/null)
deb=$(ls "$scratch"/voskar-onefile_*_amd64.deb)
dpkg-deb -x "$deb" "$scratch/root"
tool="$scratch/root/usr/bin/voskar-pack"
for file in lib/cmake/VoskarOnefile/VoskarOnefileConfig.cmake lib/cmake/VoskarOnefile/VoskarAddPackedExecutable.cmake \
            lib/cmake/VoskarOnefile/mingw-w64-x86_64.cmake include/voskar/app.h \
            share/doc/voskar-onefile/LICENSE share/doc/voskar-onefile/THIRD-PARTY-NOTICES.txt \
            share/doc/voskar-onefile/guide.md share/doc/voskar-onefile/command-line.md; do
  [ -f "$scratch/root/usr/$file" ] || { echo "FAIL: no /usr/$file in the package"; exit 1; }
done

mkdir -p "$scratch/packed"
"$tool" -o "$scratch/packed/$(basename "$fixture")" --console "$hello_dll" "$hello_app"
cmp "$scratch/packed/$(basename "$fixture")" "$fixture" \
  || { echo "FAIL: the installed voskar-pack packs differently"; exit 1; }
"$repo/tests/tools/read_executable.py" --check "$scratch/packed/$(basename "$fixture")"
echo "Debian package: ok"
