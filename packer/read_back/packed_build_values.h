// Reading back the build values that packing wrote into an executable, for
// what `voskar-pack list` says about how the executable runs.
#pragma once

#include <stddef.h>

#include <string>

#include "packer/image/build_values.h"

// Fills values from the build values section of the image in bytes[0, size).
// Returns "" on success, else what is wrong (no PE image, no such section,
// a table in another format, a value that is missing).
std::string read_packed_build_values(const unsigned char* bytes, size_t size, build_value_set* values);

// Two lines for `list`: the mode and where the executable unpacks, e.g.
// "mode: cache, unpacks once into {CACHE_DIR}\Voskar\hello\{PAYLOAD_ID} (5f3a...)",
// then what kind of main program it runs ("main program: executable, ...").
std::string extraction_mode_line(const build_value_set& values);
