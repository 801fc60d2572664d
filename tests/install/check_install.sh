#!/usr/bin/env bash
# Installs Voskar Onefile below a scratch prefix (make install's script),
# copies the project in tests/install/project beside it, configures it with
# the toolchain file installed beside the package, finding the package
# through CMAKE_PREFIX_PATH alone, builds it with the mingw-w64 toolchain,
# and checks the packed executables: their records and build settings, that
# packing follows every change below a DIR (a file changed, added, renamed,
# removed) and nothing else, and a run under Wine. Removes the scratch
# directory at the end.
#   check_install.sh REPO OUT SCRATCH
set -euo pipefail
repo=$1 out=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

prefix="$scratch/prefix"
cmake -DOUT_DIR="$out" -DSOURCE_DIR="$repo" -DPREFIX="$prefix" -P "$repo/cmake/install.cmake" >/dev/null
for file in share/doc/voskar-onefile/LICENSE share/doc/voskar-onefile/THIRD-PARTY-NOTICES.txt \
            share/doc/voskar-onefile/guide.md share/doc/voskar-onefile/command-line.md \
            lib/cmake/VoskarOnefile/mingw-w64-x86_64.cmake; do
  [ -f "$prefix/$file" ] || { echo "FAIL: no $file in the install"; exit 1; }
done
tool="$prefix/bin/voskar-pack"
cp -r "$repo/tests/install/project" "$scratch/project"
cmake -S "$scratch/project" -B "$scratch/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/VoskarOnefile/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$scratch/elsewhere;$prefix" >"$scratch/configure.log" 2>&1 \
  || { cat "$scratch/configure.log"; exit 1; }
# The installed toolchain file alone finds the package beside it.
cmake -S "$scratch/project" -B "$scratch/build-toolchain-only" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/VoskarOnefile/mingw-w64-x86_64.cmake" >"$scratch/configure.log" 2>&1 \
  || { cat "$scratch/configure.log"; echo "FAIL: not found beside the installed toolchain file"; exit 1; }
grep -q "^VoskarOnefile_DIR:PATH=$prefix/lib/cmake/VoskarOnefile\$" "$scratch/build-toolchain-only/CMakeCache.txt" \
  || { echo "FAIL: the package was found elsewhere"; exit 1; }
# CMAKE_PREFIX_PATH alone, with a copy of the toolchain that has no package
# beside it (the tree's own).
cmake -S "$scratch/project" -B "$scratch/build-prefix-path-only" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$scratch/configure.log" 2>&1 \
  || { cat "$scratch/configure.log"; echo "FAIL: not found through CMAKE_PREFIX_PATH"; exit 1; }
# Whether the last build ran voskar-pack (for the executable named).
packed() { grep -q "bin/voskar-pack -o [^ ]*/${1:-}" "$scratch/build.log"; }
build() {
  cmake --build "$scratch/build" -v >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }
}
build
grep -q -- "--level 3" "$scratch/build.log" || { cat "$scratch/build.log"; echo "FAIL: LEVEL 3 not passed on"; exit 1; }

exe="$scratch/build/tool.exe"
list=$("$tool" list "$exe")
echo "$list"
grep -q 'main .* tool_main.dll' <<<"$list" || { echo "FAIL: tool_main.dll is not the first record"; exit 1; }
grep -q ' 10  note.txt' <<<"$list" || { echo "FAIL: data/note.txt is not packed as note.txt"; exit 1; }
"$repo/tests/tools/read_executable.py" --check "$exe" "$scratch/build/tool_own_manifest.exe" \
  "$scratch/build/tool_from_program.exe"
# An executable target packs as MAIN as a DLL target does.
list=$("$tool" list "$scratch/build/tool_from_program.exe")
grep -q 'main .* tool_program.exe' <<<"$list" || { echo "$list"; echo "FAIL: tool_program.exe is not the first record"; exit 1; }

# The version keywords, and the manifest of the project's own.
info=$("$tool" info "$exe")
for line in "options: --console --no-session-window" "CompanyName: Tool Makers" "LegalCopyright: (c) Tool Makers" "FileDescription: Prints its note" \
            "Comments: packed by CMake" "ProductVersion: 1.2" "identity_name: Tool" "subsystem: console"; do
  grep -qF "  $line" <<<"$info" || grep -qF "$line" <<<"$info" || { echo "$info"; echo "FAIL: info lacks '$line'"; exit 1; }
done
info=$("$tool" info "$scratch/build/tool_own_manifest.exe")
for line in "identity_name: ToolMakers.Tool" "dpi_aware: true"; do
  grep -qF "$line" <<<"$info" || { echo "$info"; echo "FAIL: the own manifest's '$line' is missing"; exit 1; }
done

# Nothing changed: nothing to do; a configure run for another reason (an
# edited CMakeLists.txt) packs nothing either.
build
! packed || { cat "$scratch/build.log"; echo "FAIL: a build with no change packed"; exit 1; }
touch "$scratch/project/CMakeLists.txt"
build
! packed || { cat "$scratch/build.log"; echo "FAIL: packed again after a configure run"; exit 1; }

# LIBRARIES packs a DLL target under its file name, FILES a single file
# under the record name given.
list=$("$tool" list "$scratch/build/tool_helped.exe")
grep -q '  helper.dll$' <<<"$list" && grep -q '  extra\\note.txt$' <<<"$list" \
  || { echo "$list"; echo "FAIL: LIBRARIES or FILES not packed"; exit 1; }
run=$("$repo/scripts/wine-run" "$scratch/build/tool_helped.exe" | tr -d '\r')
[ "$run" = "helped: first note" ] || { echo "FAIL: the tool packed with LIBRARIES printed '$run'"; exit 1; }

# voskar-pack's warnings reach the build's output (an import that nothing
# packs), STRICT makes them refusals, and a misspelt keyword after DIRS is
# refused when configuring.
configure_case() {
  cmake -S "$scratch/project" -B "$scratch/build-$1" -G Ninja -DCHECK_CASE="$1" \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/VoskarOnefile/mingw-w64-x86_64.cmake" \
    -DCMAKE_PREFIX_PATH="$prefix" >"$scratch/configure.log" 2>&1
}
configure_case missing-library || { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/build-missing-library" --target tool_unhelped >"$scratch/case.log" 2>&1 \
  || { cat "$scratch/case.log"; echo "FAIL: the build without LIBRARIES failed"; exit 1; }
grep -q "warning: .*helper.dll" "$scratch/case.log" || { cat "$scratch/case.log"; echo "FAIL: no warning about helper.dll"; exit 1; }
configure_case strict || { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/build-strict" --target tool_unhelped >"$scratch/case.log" 2>&1 \
  && { cat "$scratch/case.log"; echo "FAIL: STRICT packed despite the missing helper.dll"; exit 1; }
grep -q "helper.dll" "$scratch/case.log" || { cat "$scratch/case.log"; echo "FAIL: STRICT did not name helper.dll"; exit 1; }
configure_case build-directory || { cat "$scratch/configure.log"; exit 1; }
tr '\n' ' ' <"$scratch/configure.log" | tr -s ' ' | grep -q "is a build directory: its CMakeCache.txt" \
  || { cat "$scratch/configure.log"; echo "FAIL: no warning for the build directory as a DIR"; exit 1; }
configure_case misspelt && { cat "$scratch/configure.log"; echo "FAIL: a misspelt keyword was taken"; exit 1; }
grep -q "unknown keyword 'CONSOL' after DIRS" "$scratch/configure.log" \
  || { cat "$scratch/configure.log"; echo "FAIL: the misspelt keyword is not named"; exit 1; }

# Each change below DIRS packs again: what the listing must then show, and
# what it must not.
expect() {
  local present=$1 absent=$2 list
  build
  list=$("$tool" list "$exe")
  grep -q "  $present\$" <<<"$list" || { echo "$list"; echo "FAIL: $present is not packed"; exit 1; }
  if [ -n "$absent" ] && grep -q "  $absent\$" <<<"$list"; then
    echo "$list"; echo "FAIL: $absent is still packed"; exit 1
  fi
}
data="$scratch/project/data"
printf 'the second note' > "$data/note.txt"
build
"$tool" list "$exe" | grep -q ' 15  note.txt' || { echo "FAIL: not packed again after the data file changed"; exit 1; }
mkdir -p "$data/more"
printf 'added' > "$data/more/added.txt"
expect 'more\\added.txt' ''
mv "$data/more/added.txt" "$data/more/renamed.txt"
expect 'more\\renamed.txt' 'more\\added.txt'
rm "$data/more/renamed.txt"
expect 'note.txt' 'more\\renamed.txt'
build
! packed || { cat "$scratch/build.log"; echo "FAIL: packed again with no change"; exit 1; }

# A file replaced by one of the same size with an older time (cp -p, tar x,
# a restored backup) packs again, as does the main DLL put back older.
printf 'the third note!' > "$scratch/older.txt"
touch -d '2001-02-03 04:05:06' "$scratch/older.txt"
cp -p "$scratch/older.txt" "$data/note.txt"
build
packed tool.exe || { cat "$scratch/build.log"; echo "FAIL: an older file did not pack again"; exit 1; }
"$tool" extract "$exe" "$scratch/extracted" >/dev/null
[ "$(cat "$scratch/extracted/note.txt")" = "the third note!" ] || { echo "FAIL: the older file's contents are not packed"; exit 1; }
build
! packed || { cat "$scratch/build.log"; echo "FAIL: packed again with no change"; exit 1; }

# A changed executable target packs its executable again, and only that.
touch "$scratch/project/tool_program.cpp"
build
grep -q -- "-o $scratch/build/tool_from_program.exe " "$scratch/build.log" \
  || { cat "$scratch/build.log"; echo "FAIL: not packed again after the executable target changed"; exit 1; }
! grep -q -- "-o $scratch/build/tool.exe " "$scratch/build.log" \
  || { cat "$scratch/build.log"; echo "FAIL: the DLL's executable packed again for the program's change"; exit 1; }

run=$("$repo/scripts/wine-run" "$exe" | tr -d '\r')
[ "$run" = "note: the third note!" ] || { echo "FAIL: the packed tool printed '$run'"; exit 1; }
echo "installed package: ok"
