// The generated assembly source that puts the payload and the build strings
// into a packed executable's read-only data, under the C names the launcher
// declares (payload/payload_data.h, launcher/build_inputs.h).
#pragma once

#include <stdint.h>

#include <string>

// Strings compiled into the executable, as the launcher reads them.
struct build_strings {
    std::u16string extraction_template;
    std::u16string product_name;
    std::u16string product_version;
    std::u16string file_version;
};

// The combined version string: product version, "-", file version.
std::u16string version_string_of(const build_strings& strings);

// Assembly text (GNU as, x86-64 PE) defining payload_data as the bytes of
// payload_file (a plain name, included with .incbin relative to the
// assembler's working directory), payload_size as their count, and the
// NUL-terminated UTF-16 strings extraction_template, product_name,
// product_version, file_version and version_string, all in .rdata.
std::string assembly_source(const std::string& payload_file, uint64_t payload_size, const build_strings& strings);
