// Build-time tool (runs under Wine): the crafted payload containers of the
// end-to-end tests, and a large incompressible file for the disk-full test.
//
//   e2e_payload_maker <payload dir> <large file dir> <main dll> <helper dll> <stamp file>
#include <stdio.h>

#include <filesystem>
#include <string>

#include "tests/common/whole_file.h"
#include "tests/win/support/payload_builder.h"

namespace fs = std::filesystem;
using namespace payload_builder;

namespace {

// Bytes no compressor can shrink: the payload stays as large as the file.
std::string noise(size_t count)
{
    std::string out(count, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = static_cast<char>(x >> 32);
    }
    return out;
}

void write_payloads(const fs::path& dir, const fs::path& main_dll, const fs::path& helper_dll)
{
    fs::create_directories(dir);

    // The main DLL one level down; the DLL it imports at the top level.
    write_file(dir / "dll_in_subdirectory.bin",
               container(compress(record(L"bin\\e2e_subdirectory_main.dll", read_file(main_dll)) +
                                  record(L"e2e_helper.dll", read_file(helper_dll)) + end_record())));

    // Streams that end right after a name: no size follows it.
    bytes name_only;
    append_name(name_only, L"sub\\only.txt");
    write_file(dir / "ends_after_first_name.bin", container(compress(name_only)));
    bytes second_name_only = record(L"first.txt", "first");
    append_name(second_name_only, L"sub\\second.txt");
    write_file(dir / "ends_after_second_name.bin", container(compress(second_name_only)));

    // 4,096 name units and no terminator: the name can never fit, so the
    // launcher must stop before it asks the stream for another unit.
    bytes long_name;
    for (int i = 0; i < 4096; ++i) {
        long_name += "n";
        long_name += '\0';
    }
    write_file(dir / "name_of_4096_units.bin", container(compress(long_name)));

    // A device name where a file would go: written to the device, the record
    // would go nowhere (or to a port) and the stream would still check out.
    write_file(dir / "device_name.bin",
               container(compress(record(L"first.txt", "first") + record(L"NUL", "to the device") +
                                  record(L"data\\Com1.txt", "to the port") + end_record())));
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: e2e_payload_maker <payload dir> <large file dir> <main dll> <helper dll> <stamp>\n");
        return 2;
    }
    try {
        write_payloads(argv[1], argv[3], argv[4]);
        fs::remove_all(argv[2]);
        fs::create_directories(argv[2]);
        write_file(fs::path(argv[2]) / "noise.bin", noise(3 * 1024 * 1024));
        write_file(argv[5], "done\n");
    } catch (const std::exception& error) {
        fprintf(stderr, "e2e_payload_maker: %s\n", error.what());
        return 1;
    }
    return 0;
}
