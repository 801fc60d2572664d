// Turning a payload file into a packed executable: the generated assembly
// source is assembled and linked with the prebuilt launcher of the runtime
// kit. No launcher source is compiled.
#pragma once

#include <stdint.h>

#include <string>

#include "packer/assembly_source.h"
#include "packer/cross_toolchain.h"
#include "packer/resource_script.h"

// The archives of the runtime kit, in link order.
inline constexpr const char* runtime_kit_files[] = {"libvoskar_entry.a", "libvoskar_launcher.a", "libzstd.a"};

// Main-thread stack reserve of every packed executable.
inline constexpr char launcher_stack_reserve[] = "0x968000";

struct link_request {
    std::string work_dir;         // holds the payload; receives the work files
    std::string payload_file;     // payload container, a name inside work_dir
    uint64_t payload_size;        // its size in bytes
    build_strings strings;        // compiled in beside the payload
    std::string runtime_dir;      // the kit, an absolute path
    bool console;                 // console subsystem instead of GUI
    std::string icon_file;        // .ico bytes of the icon group
    std::string manifest;         // the application manifest
    std::string executable_name;  // file name the user gave, for the version resource
    std::string output_file;      // the executable, a name inside work_dir
};

// Fails with one line unless every archive of the kit is in runtime_dir;
// returns runtime_dir as an absolute path (the tools run elsewhere).
std::string check_runtime_kit(const std::string& runtime_dir);

// Writes the assembly source and the resource script with their inputs,
// assembles, compiles the resources and links; every work file is
// registered as a temporary. Fails with one line when a tool fails.
void link_packed_executable(const cross_toolchain& toolchain, const link_request& request);
