// Build-time tool (runs under Wine): writes the bulk tree that the bulk
// fixture is packed from, and the crafted payload containers that raw
// fixtures link unchanged.
//
//   core_fixture_maker <tree dir> <payload dir> <stamp file>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/bulk_tree.h"
#include "tests/win/core/payload_builder.h"

namespace fs = std::filesystem;
using namespace payload_builder;

namespace {

void write_file(const fs::path& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void write_bulk_tree(const fs::path& root)
{
    fs::remove_all(root);
    fs::create_directories(root);
    for (size_t i = 0; i < bulk_tree::file_count; ++i) {
        const fs::path path = root / bulk_tree::file_name(i);
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        bulk_tree::write_contents(out, i);
        if (!out) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }
}

void write_payloads(const fs::path& dir)
{
    fs::create_directories(dir);
    const bytes one_record = compress(record(L"a.txt", "alpha") + end_record());

    // The header check alone must refuse these: their stream is sound.
    write_file(dir / "header_kind.bin", container(one_record, "ZQX"));
    write_file(dir / "header_magic.bin", container(one_record, "QZY"));
    // Shorter than the header itself.
    write_file(dir / "short_payload.bin", "ZQ");

    // The first record is the end record: nothing to write, no DLL to load.
    write_file(dir / "empty_stream.bin", container(compress(end_record())));

    // The first block is sound, the second has the reserved block type.
    write_file(dir / "damaged_stream.bin",
               container(frame_header() + raw(record(L"a.txt", "alpha"), false) +
                         block_header(reserved_block, 4, true) + bytes(4, 'x')));

    // The stream ends after one record: the next name read meets the trailer.
    write_file(dir / "truncated_stream.bin", container(compress(record(L"a.txt", "alpha"))));

    // A second record whose name has 4,095 units: it fits record_name but
    // never the record path below any extraction directory.
    write_file(dir / "long_name.bin",
               container(compress(record(L"first.txt", "first") + record(std::wstring(4095, L'n'), "x") +
                                  end_record())));
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: core_fixture_maker <tree dir> <payload dir> <stamp file>\n");
        return 2;
    }
    try {
        write_bulk_tree(argv[1]);
        write_payloads(argv[2]);
        write_file(argv[3], "done\n");
    } catch (const std::exception& error) {
        fprintf(stderr, "core_fixture_maker: %s\n", error.what());
        return 1;
    }
    return 0;
}
