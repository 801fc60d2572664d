// The resource section of every packed executable, written directly: the
// icon group, the version resource and the application manifest, in US
// English, as the system's resource and version functions read them.
#pragma once

#include <stdint.h>

#include <string>

#include "packer/image/build_values.h"

// The numeric form of a version string for the version resource: up to four
// leading dot-separated numbers ("1.2.3-beta" gives 1.2.3.0). Returns false,
// and all zeros, when the text does not start with a number or a number is
// above 65535.
bool numeric_version(const std::u16string& text, uint16_t parts[4]);

// file_name without a final ".exe" (any letter case): the executable's stem.
std::string without_exe_suffix(const std::string& file_name);

// The free-text fields of the version resource that no build value carries;
// empty ones are left out, except that FileDescription falls back to the
// product name and OriginalFilename to the executable's file name.
struct version_fields {
    std::u16string company;            // CompanyName
    std::u16string copyright;          // LegalCopyright
    std::u16string description;        // FileDescription
    std::u16string original_filename;  // OriginalFilename
    std::u16string comments;           // Comments
};

struct resource_inputs {
    build_strings strings;
    version_fields fields;
    std::string icon_file;        // .ico bytes (checked by icon_file_from, or made by read_program_resources)
    std::string version;          // a whole version resource to write as it is, "" for the one made here
    std::string manifest;         // the application manifest
    std::string executable_name;  // the output's file name
    std::string splash_bitmap;    // packed bitmap of --splash (splash_bitmap_of), "" for none
};

// The bytes of a resource section that starts at relative virtual address
// rva: the splash bitmap 1 (RT_BITMAP) when there is one, icons 1..n (RT_ICON) from the images of icon_file, group
// icon 1 (RT_GROUP_ICON), version resource 1 (RT_VERSION) and manifest 1 (RT_MANIFEST). The version resource is
// inputs.version when that is given; otherwise it carries
// ProductName, FileDescription (by default the product name), ProductVersion, FileVersion, InternalName and
// OriginalFilename (by default executable_name without and with
// ".exe"), and CompanyName, LegalCopyright and Comments when given, with
// the numeric versions in its fixed part; language 0x409, code page 1200.
std::string resource_section(const resource_inputs& inputs, uint32_t rva);
