// What voskar-pack needs to know of a Windows PE image (a DLL or an
// executable): its machine, whether it is a DLL, its subsystem and entry,
// whether it is a .NET assembly, the names it exports and the DLLs it
// imports. A pure reader over bytes in memory: every offset is
// checked against the size, nothing is trusted, nothing is loaded.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

inline constexpr uint16_t pe_machine_x86_64 = 0x8664;
inline constexpr uint16_t pe_machine_i386 = 0x014c;
inline constexpr uint16_t pe_machine_arm64 = 0xaa64;

inline constexpr uint16_t pe_subsystem_windows_gui = 2;
inline constexpr uint16_t pe_subsystem_windows_console = 3;

// Where one section's bytes lie in memory and in the file.
struct pe_section_extent {
    uint32_t virtual_address;
    uint32_t virtual_size;
    uint32_t raw_offset;
    uint32_t raw_size;
};

struct pe_image {
    uint16_t machine = 0;              // COFF machine field
    bool is_dll = false;               // IMAGE_FILE_DLL in the characteristics
    bool is_pe32_plus = false;         // 64-bit optional header
    uint16_t subsystem = 0;            // optional header's subsystem (2 windowed, 3 console)
    uint32_t entry_point = 0;          // AddressOfEntryPoint; 0 when the image has no native entry
    bool has_clr_header = false;       // a .NET runtime header (data directory 14)
    std::vector<std::string> exports;  // exported names, in table order
    std::vector<std::string> imports;  // imported DLL names (ordinary, then delay-loaded), as written
    uint32_t header_size = 0;          // SizeOfHeaders
    std::vector<pe_section_extent> sections;
    uint32_t resource_rva = 0;   // the resource directory, 0 when there is none
    uint32_t resource_size = 0;  // its size as the data directory gives it
};

// Reads the image in bytes[0, size). Returns nullptr and fills image on
// success; otherwise a short phrase for a message saying why the bytes are
// no readable PE image ("it does not start with \"MZ\"", "its export table
// lies outside the file", ...), leaving image partly filled.
const char* read_pe_image(const unsigned char* bytes, size_t size, pe_image* image);

// The offset in a file of size bytes, read into image, of count bytes at
// relative virtual address rva; false unless the file holds them all.
bool pe_file_offset(const pe_image& image, size_t size, uint32_t rva, uint32_t count, uint64_t* offset);

// A readable name for a COFF machine value: "x86-64", "x86 (32-bit)",
// "ARM64", or "machine 0x1234".
std::string pe_machine_name(uint16_t machine);
