// The resource script compiled into every packed executable: the icon group,
// the version resource and the application manifest.
#pragma once

#include <stdint.h>

#include <string>

#include "packer/assembly_source.h"

// The numeric form of a version string for the version resource: up to four
// leading dot-separated numbers ("1.2.3-beta" gives 1.2.3.0). Returns false,
// and all zeros, when the text does not start with a number or a number is
// above 65535.
bool numeric_version(const std::u16string& text, uint16_t parts[4]);

// file_name without a final ".exe" (any letter case): the executable's stem.
std::string without_exe_suffix(const std::string& file_name);

// Resource script text (windres) referring to icon_file and manifest_file,
// plain names in the resource compiler's working directory. The version
// resource carries ProductName, FileDescription (both the product name),
// ProductVersion, FileVersion, InternalName and OriginalFilename
// (executable_name without and with ".exe"), US English, Unicode.
std::string resource_script(const build_strings& strings, const std::string& executable_name,
                            const std::string& icon_file, const std::string& manifest_file);
