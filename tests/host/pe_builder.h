// Small PE images made byte by byte, for the tests of the PE reader and the
// MAIN.dll checks, and as the main DLL of packing tests.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// One resource: type, id and language, each a number, and its bytes.
struct pe_resource {
    uint32_t type;
    uint32_t id;
    uint32_t language;
    std::string data;
};

struct pe_recipe {
    uint16_t machine = 0x8664;  // COFF machine
    bool dll = true;            // IMAGE_FILE_DLL
    bool pe32_plus = true;      // 64-bit optional header
    uint16_t subsystem = 0;     // optional header's subsystem (2 windowed, 3 console)
    bool clr_header = false;    // a .NET runtime header entry in data directory 14
    std::vector<std::string> exports = {"run_code"};
    std::vector<std::string> imports = {"KERNEL32.dll"};
    std::vector<std::string> delay_imports;
    // Written as a resource directory in the order given, one type
    // directory per run of equal types, one language each.
    std::vector<pe_resource> resources;
};

// One section holding the export, import and delay-import tables and the
// resource directory.
std::string crafted_pe(const pe_recipe& recipe = {});

// A main program DLL that passes the checks: x86-64, exports run_code,
// imports KERNEL32.dll only.
inline std::string valid_main_dll()
{
    return crafted_pe();
}
