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

# Debian's machine-readable copyright file, whose licence text is LICENSE's,
# and a manual page that groff reads without a warning and that says what
# voskar-pack --help says.
copyright="$scratch/root/usr/share/doc/voskar-onefile/copyright"
[ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] \
  || { cat "$copyright"; echo "FAIL: the copyright file is not in Debian's machine-readable format"; exit 1; }
python3 - "$copyright" "$repo/LICENSE" <<'PYTHON' || exit 1
import sys
paragraphs = open(sys.argv[1]).read().split("\n\n")
fields = [dict() for _ in paragraphs]
for fields_of, paragraph in zip(fields, paragraphs):
    name = None
    for line in paragraph.strip("\n").split("\n"):
        if line.startswith(" "):
            fields_of[name] += "\n" + ("" if line == " ." else line[1:])
        else:
            name, _, value = line.partition(":")
            fields_of[name] = value.strip()
files = [f for f in fields if "Files" in f]
licence = [f for f in fields if "License" in f and "Files" not in f]
assert "Format" in fields[0] and "Upstream-Name" in fields[0], "no header paragraph"
assert files and files[0]["Files"] == "*" and files[0]["License"] == "Zlib", files
assert "the Voskar Onefile authors" in files[0]["Copyright"], files
text = open(sys.argv[2]).read().split("\n", 3)[3].strip("\n")
assert licence and licence[0]["License"] == "Zlib\n" + text, "the licence text is not LICENSE's"
PYTHON
manual="$scratch/root/usr/share/man/man1/voskar-pack.1.gz"
[ -f "$manual" ] || { echo "FAIL: no manual page voskar-pack(1)"; exit 1; }
warnings=$(zcat "$manual" | groff -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; echo "FAIL: groff warns about the manual page"; exit 1; }
page=$(zcat "$manual" | groff -man -Tascii 2>/dev/null | col -b | tr -s " ")
for text in "voskar-pack - pack a Windows application" "voskar-pack extract APP.exe DIR" "--files-from=FILE" \
            "refuse, instead of warning about, DLLs"; do
  grep -qF -- "$text" <<<"$page" || { echo "$page"; echo "FAIL: the manual page lacks '$text'"; exit 1; }
done

mkdir -p "$scratch/packed"
"$tool" -o "$scratch/packed/$(basename "$fixture")" --console "$hello_dll" "$hello_app"
cmp "$scratch/packed/$(basename "$fixture")" "$fixture" \
  || { echo "FAIL: the installed voskar-pack packs differently"; exit 1; }
"$repo/tests/tools/read_executable.py" --check "$scratch/packed/$(basename "$fixture")"
echo "Debian package: ok"
