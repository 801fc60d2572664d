#!/usr/bin/python3
"""Reads a packed executable back with pefile, a reader independent of
voskar-pack's own PE writer, checks that its headers agree with its contents,
and prints what it found as key=value lines (one "problem=..." line per
disagreement).

    read_executable.py EXE              facts and problems of one executable
    read_executable.py --check EXE...   problems of each; status 1 if any
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

import pefile

PAGE = 4096
INITIALIZED_DATA = 0x40


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def build_values(section_bytes):
    """The build values table at the start of the values section."""
    values = {}
    if section_bytes[:8] != b"VOSKVALS":
        return None, values
    _fmt, count = struct.unpack_from("<II", section_bytes, 8)
    identity = section_bytes[16:80].split(b"\0")[0].decode("ascii")
    for i in range(count):
        at = 80 + 56 * i
        name = section_bytes[at:at + 40].split(b"\0")[0].decode("ascii")
        kind, capacity, offset, size = struct.unpack_from("<IIII", section_bytes, at + 40)
        slot = section_bytes[offset:offset + size]
        if kind == 1:
            values[name] = str(struct.unpack_from("<Q", slot)[0])
        else:
            text = slot.decode("utf-16-le")
            values[name] = text.split("\0")[0]
    return identity, values


def manifest_facts(blob, facts, problems):
    """The manifest's identity and windows settings, read with Python's own
    XML parser (a manifest it cannot parse is a problem)."""
    try:
        root = ElementTree.fromstring(blob)
    except ElementTree.ParseError as error:
        problems.append("manifest is not well-formed XML: %s" % error)
        return
    local = lambda tag: tag.rsplit("}", 1)[-1]
    if local(root.tag) != "assembly":
        problems.append("manifest root is <%s>" % local(root.tag))
    for child in root:
        if local(child.tag) == "assemblyIdentity":
            facts["manifest.identity"] = "%s %s" % (child.get("name"), child.get("version"))
    for element in root.iter():
        name = local(element.tag)
        if name in ("activeCodePage", "dpiAware", "dpiAwareness", "longPathAware"):
            facts["manifest." + name] = (element.text or "").strip()
        elif name == "requestedExecutionLevel":
            facts["manifest.requestedExecutionLevel"] = element.get("level")


def read(path):
    facts, problems = {}, []
    data = open(path, "rb").read()
    pe = pefile.PE(data=data, fast_load=False)
    opt = pe.OPTIONAL_HEADER
    for warning in pe.get_warnings():
        problems.append("pefile: " + warning)
    facts["subsystem"] = opt.Subsystem
    facts["stack_reserve"] = opt.SizeOfStackReserve
    facts["time_stamp"] = pe.FILE_HEADER.TimeDateStamp
    facts["file_alignment"] = opt.FileAlignment
    if opt.CheckSum != pe.generate_checksum():
        problems.append("checksum %#x, computed %#x" % (opt.CheckSum, pe.generate_checksum()))

    sections = pe.sections
    end_of_image = align(opt.SizeOfHeaders, opt.SectionAlignment)
    file_end = opt.SizeOfHeaders
    initialized = 0
    for section in sections:
        name = section.Name.rstrip(b"\0").decode("ascii")
        if section.VirtualAddress != end_of_image:
            problems.append("section %s at %#x, expected %#x" % (name, section.VirtualAddress, end_of_image))
        end_of_image = align(section.VirtualAddress + max(section.Misc_VirtualSize, 1), opt.SectionAlignment)
        if section.SizeOfRawData:
            if section.PointerToRawData != file_end:
                problems.append("section %s data at %#x, expected %#x" % (name, section.PointerToRawData, file_end))
            if section.PointerToRawData % opt.FileAlignment or section.SizeOfRawData % opt.FileAlignment:
                problems.append("section %s not file-aligned" % name)
            file_end = section.PointerToRawData + section.SizeOfRawData
        if section.Characteristics & INITIALIZED_DATA:
            initialized += section.SizeOfRawData
    if opt.SizeOfImage != end_of_image:
        problems.append("SizeOfImage %#x, expected %#x" % (opt.SizeOfImage, end_of_image))
    if opt.SizeOfInitializedData != initialized:
        problems.append("SizeOfInitializedData %#x, expected %#x" % (opt.SizeOfInitializedData, initialized))
    security = opt.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    expected_size = security.VirtualAddress + security.Size if security.Size else file_end
    if len(data) != expected_size:
        problems.append("file of %d bytes, sections end at %d" % (len(data), expected_size))

    by_name = {s.Name.rstrip(b"\0").decode("ascii"): s for s in sections}
    resource_dir = opt.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]]
    rsrc = by_name.get(".rsrc")
    if not rsrc or resource_dir.VirtualAddress != rsrc.VirtualAddress or resource_dir.Size != rsrc.Misc_VirtualSize:
        problems.append("resource directory does not name the .rsrc section")

    values = by_name.get(".voskval")
    payload = by_name.get(".voskpay")
    if not values or not payload:
        problems.append("no build values or payload section")
    else:
        identity, found = build_values(values.get_data())
        facts["identity"] = identity
        for name, value in found.items():
            facts["value." + name] = value
        size = int(found.get("payload_size", "0"))
        facts["payload_offset"] = payload.PointerToRawData
        facts["payload_rva"] = payload.VirtualAddress
        if payload.PointerToRawData % PAGE or payload.VirtualAddress % PAGE:
            problems.append("payload not page-aligned")
        # The manifest, when there is one, follows the container.
        manifest = int(found.get("manifest_size", "0"))
        if payload.Misc_VirtualSize != max(size + manifest, 1):
            problems.append("payload section of %d bytes for a container of %d and a manifest of %d"
                            % (payload.Misc_VirtualSize, size, manifest))
        elif manifest and payload.get_data()[size:size + 8] != b"VOSKMANF":
            problems.append("no manifest after the container")

    resource_types = pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []
    for entry in resource_types:
        for item in entry.directory.entries:
            for language in item.directory.entries:
                blob = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
                key = "resource.%d.%d.%d" % (entry.id, item.id, language.id)
                facts[key] = "%d:%d" % (pe.get_offset_from_rva(language.data.struct.OffsetToData), len(blob))
                if entry.id == 24:
                    manifest_facts(blob, facts, problems)
                if entry.id == 14 and "icon_group" not in facts:  # the first group, which Explorer shows
                    count = struct.unpack_from("<H", blob, 4)[0]
                    facts["icon_group"] = " ".join(
                        "%dx%d:%d" % ((blob[6 + 14 * i] or 256), (blob[7 + 14 * i] or 256),
                                      struct.unpack_from("<H", blob, 6 + 14 * i + 12)[0]) for i in range(count))
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                facts["version_language"] = table.LangID.decode("ascii")
                for key, value in table.entries.items():
                    facts["version." + key.decode("utf-8")] = value.decode("utf-8")
    if hasattr(pe, "VS_FIXEDFILEINFO"):
        fixed = pe.VS_FIXEDFILEINFO[0]
        facts["fixed.FileVersion"] = "%d.%d.%d.%d" % (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                                                     fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
        facts["fixed.ProductVersion"] = "%d.%d.%d.%d" % (
            fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
            fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF)
    return facts, problems


def resource_bytes(path, facts, key):
    """The bytes of the file at path that a resource fact of read() ("offset:size")
    names; None when facts have no such key."""
    place = facts.get(key)
    if place is None:
        return None
    offset, size = (int(part) for part in place.split(":"))
    with open(path, "rb") as file:
        file.seek(offset)
        return file.read(size)


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "--check":
        names = sys.argv[2:]
        failed = 0
        for name in names:
            _facts, problems = read(name)
            for problem in problems:
                print("%s: %s" % (name, problem))
            failed += bool(problems)
        print("%d executables read, %d with problems" % (len(names), failed))
        return 1 if failed or not names else 0
    facts, problems = read(sys.argv[1])
    for key, value in facts.items():
        print("%s=%s" % (key, str(value).replace("\n", "\\n")))
    for problem in problems:
        print("problem=" + problem)
    return 0


if __name__ == "__main__":
    sys.exit(main())
