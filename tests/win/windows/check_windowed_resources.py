#!/usr/bin/python3
"""Compares the resources of an ordinary windowed program (PuTTY) packed as
MAIN without resource options with the program's own, read with pefile
through tests/tools/read_executable.py: the packed executable is a GUI
launcher, shows the program's first icon group (the one Explorer shows) with
its images, holds its version resource byte for byte, and its manifest asks
for the program's execution level (asInvoker when the program's manifest
names none) and long-path awareness.

    check_windowed_resources.py PROGRAM PACKED

Prints one line per difference; status 1 if any."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import read_executable  # noqa: E402


def version_key(facts):
    """The version resource's key, in whichever language it is."""
    keys = [key for key in facts if key.startswith("resource.16.1.")]
    return keys[0] if keys else None


def icon_images(path, facts):
    """The icon images of the first group, in the group's order."""
    ids = [int(entry.split(":")[1]) for entry in facts.get("icon_group", "").split()]
    images = []
    for number in ids:
        keys = [key for key in facts if key.startswith("resource.3.%d." % number)]
        images.append(read_executable.resource_bytes(path, facts, keys[0]) if keys else None)
    return images


def main():
    program, packed_path = sys.argv[1:3]
    differences = []
    own, _ = read_executable.read(program)  # not packed: its layout is the linker's
    packed, packed_problems = read_executable.read(packed_path)
    differences += packed_problems

    def expect(what, found, wanted):
        if found != wanted:
            differences.append("%s: %r, expected %r" % (what, found, wanted))

    expect("program's subsystem", own.get("subsystem"), 2)
    expect("subsystem", packed.get("subsystem"), 2)
    expect("program has an icon group", bool(own.get("icon_group")), True)
    expect("icon group", packed.get("icon_group"), own.get("icon_group"))
    expect("icon images", icon_images(packed_path, packed), icon_images(program, own))
    expect("program has a version resource", version_key(own) is not None, True)
    expect("version resource", read_executable.resource_bytes(packed_path, packed, version_key(packed) or ""),
           read_executable.resource_bytes(program, own, version_key(own) or ""))
    expect("version ProductName", packed.get("version.ProductName"), own.get("version.ProductName"))
    expect("version FileVersion", packed.get("fixed.FileVersion"), own.get("fixed.FileVersion"))
    expect("execution level", packed.get("manifest.requestedExecutionLevel"),
           own.get("manifest.requestedExecutionLevel") or "asInvoker")
    expect("long-path awareness", packed.get("manifest.longPathAware"), own.get("manifest.longPathAware"))

    for line in differences:
        print(line)
    print("%d differences" % len(differences))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
