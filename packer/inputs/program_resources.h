// The resources of an executable packed as the main program that the packed
// executable takes over by default: its icon group, its version resource
// and its application manifest, read from the program's resource directory
// in its bytes. Every offset is checked against the file; a damaged part is
// left out with a phrase saying why, never trusted.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "packer/inputs/pe_reader.h"

struct program_resources {
    std::string icon_file;  // the first icon group and its images as .ico file bytes; "" when none
    std::string version;    // the first version resource, as it is; "" when none
    std::string manifest;   // manifest 1, the one Windows reads for a process; "" when none
    // What could not be read, one phrase each ("its icon group names icon
    // 7, which it does not hold whole", "its version resource is damaged",
    // ...); the part it names is left empty.
    std::vector<std::string> faults;
};

// Reads the resources of the image in bytes[0, size), which read_pe_image
// read into image. An image without a resource directory gives nothing and
// no fault; a resource directory that cannot be walked gives nothing and one
// fault.
program_resources read_program_resources(const unsigned char* bytes, size_t size, const pe_image& image);

// When the file at path is a readable PE image without the DLL flag, fills
// resources from it, warns with one line per fault that the part it names
// is not taken over, and returns true; returns false, with resources empty,
// for a DLL or a file that is no readable PE image (the checks of the main
// program say why). Fails with one line when the file cannot be read.
bool read_program_resources_of(const std::string& path, program_resources* resources);
