// Completing a launcher image of the runtime kit into a packed executable:
// the build values filled in, the payload container in the image's last
// section, a resource section after it, and every header field that depends
// on them. No other program runs.
#pragma once

#include <stdint.h>

#include <string>

#include "packer/image/build_values.h"
#include "packer/image/resource_section.h"

// The launcher images of the runtime kit.
inline constexpr char gui_image_name[] = "launcher-gui.exe";
inline constexpr char console_image_name[] = "launcher-console.exe";

struct executable_request {
    std::string image_file;     // the launcher image to complete
    build_value_set values;     // written into its build value slots
    resource_inputs resources;  // its resource section
    std::string payload_file;   // the payload container, values.payload_size bytes, then the manifest
                                // (values.manifest_size bytes)
    std::string output_file;    // the executable to write
};

// The image of runtime_dir for the GUI or the console subsystem, as an
// absolute path. Fails with one line when it cannot be read.
std::string launcher_image_path(const std::string& runtime_dir, bool console);

// Writes request.output_file (registered as a temporary): the image's
// headers and sections up to the build values as they are, the build
// values section with the values filled in, the payload section grown to
// the container (at the same page-aligned address and file offset), then
// the resource section; with the section table, SizeOfImage,
// SizeOfInitializedData, the resource directory and the checksum set. Fails
// with one line when the image is not one of this build's, a value does not
// fit or a file cannot be read or written.
void write_packed_executable(const executable_request& request);
