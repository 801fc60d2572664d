#!/usr/bin/env bash
# Installs Voskar Onefile below a scratch prefix (make install's script),
# copies the project in tests/install/project beside it, configures and
# builds it against the installed package with the mingw-w64 toolchain, and
# checks the packed executable: its records, a re-pack after a data file
# changes, and a run under Wine. Removes the scratch directory at the end.
#   check_install.sh REPO OUT SCRATCH
set -euo pipefail
repo=$1 out=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

cmake -DOUT_DIR="$out" -DSOURCE_DIR="$repo" -DPREFIX="$scratch/prefix" -P "$repo/cmake/install.cmake" >/dev/null
cp -r "$repo/tests/install/project" "$scratch/project"
# A cross build searches packages below its find root only: name the
# package's directory.
cmake -S "$scratch/project" -B "$scratch/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DVoskarOnefile_DIR="$scratch/prefix/lib/cmake/VoskarOnefile" >"$scratch/configure.log" 2>&1 \
  || { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/build" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }

exe="$scratch/build/tool.exe"
list=$("$scratch/prefix/bin/voskar-pack" list "$exe")
echo "$list"
grep -q 'main .* tool_main.dll' <<<"$list" || { echo "FAIL: tool_main.dll is not the first record"; exit 1; }
grep -q ' 10  note.txt' <<<"$list" || { echo "FAIL: data/note.txt is not packed as note.txt"; exit 1; }
"$repo/tests/tools/read_executable.py" --check "$exe"

# A changed data file packs the executable again.
printf 'the second note' > "$scratch/project/data/note.txt"
cmake --build "$scratch/build" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }
"$scratch/prefix/bin/voskar-pack" list "$exe" | grep -q ' 15  note.txt' \
  || { echo "FAIL: not packed again after the data file changed"; exit 1; }

run=$("$repo/scripts/wine-run" "$exe" | tr -d '\r')
[ "$run" = "note: the second note" ] || { echo "FAIL: the packed tool printed '$run'"; exit 1; }
echo "installed package: ok"
