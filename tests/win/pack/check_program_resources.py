#!/usr/bin/python3
"""Compares the resources of executables packed from an ordinary program
(MAIN an .exe) with the program's own, read with pefile through
tests/tools/read_executable.py.

    check_program_resources.py PROGRAM DEFAULT OVERRIDDEN ICON_PNG

DEFAULT is packed without resource options: it must hold the program's icon
images, its version resource byte for byte, and a manifest asking for the
program's execution level and long-path awareness. OVERRIDDEN is packed with
--icon ICON_PNG, --product "Other Product" and --execution-level as-invoker:
each option wins. Prints one line per difference; status 1 if any."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import read_executable  # noqa: E402


def icon_images(path, facts):
    """The icon images of group 1, in the group's order."""
    ids = [int(entry.split(":")[1]) for entry in facts.get("icon_group", "").split()]
    return [read_executable.resource_bytes(path, facts, "resource.3.%d.1033" % number) for number in ids]


def main():
    program, default, overridden, icon_png = sys.argv[1:5]
    differences = []
    own, _ = read_executable.read(program)  # not packed: its layout is the linker's
    packed, packed_problems = read_executable.read(default)
    changed, changed_problems = read_executable.read(overridden)
    differences += packed_problems + changed_problems

    def expect(what, found, wanted):
        if found != wanted:
            differences.append("%s: %r, expected %r" % (what, found, wanted))

    expect("program's icon group", own.get("icon_group"), "48x48:1 16x16:2")
    expect("icon group", packed.get("icon_group"), own.get("icon_group"))
    expect("icon images", icon_images(default, packed), icon_images(program, own))
    expect("version resource", read_executable.resource_bytes(default, packed, "resource.16.1.1033"),
           read_executable.resource_bytes(program, own, "resource.16.1.1033"))
    expect("version ProductName", packed.get("version.ProductName"), "Elevated Program")
    expect("program's execution level", own.get("manifest.requestedExecutionLevel"), "requireAdministrator")
    expect("execution level", packed.get("manifest.requestedExecutionLevel"), "requireAdministrator")
    expect("long-path awareness", packed.get("manifest.longPathAware"), own.get("manifest.longPathAware"))
    expect("launcher's own identity", packed.get("manifest.identity"), "pack_program_own 1.0.0.0")

    with open(icon_png, "rb") as file:
        expect("--icon image", icon_images(overridden, changed), [file.read()])
    expect("--product", changed.get("version.ProductName"), "Other Product")
    expect("--execution-level", changed.get("manifest.requestedExecutionLevel"), "asInvoker")
    expect("long-path awareness beside --execution-level", changed.get("manifest.longPathAware"), "true")

    for line in differences:
        print(line)
    print("%d differences" % len(differences))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
