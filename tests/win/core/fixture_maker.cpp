// Build-time tool (runs under Wine): writes the bulk tree that the bulk
// fixture is packed from, and the crafted payload containers that raw
// fixtures link unchanged.
//
//   core_fixture_maker <tree dir> <payload dir> <stamp file> <probe.dll>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/bulk_tree.h"
#include "tests/common/whole_file.h"
#include "tests/win/support/payload_builder.h"

namespace fs = std::filesystem;
using namespace payload_builder;

namespace {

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
    write_file(dir / "damaged_stream.bin", container(frame_header() + raw(record(L"a.txt", "alpha"), false) +
                                                     block_header(reserved_block, 4, true) + bytes(4, 'x')));

    // The stream ends after one record: the next name read meets the trailer.
    write_file(dir / "truncated_stream.bin", container(compress(record(L"a.txt", "alpha"))));

    // A second record whose name has 4,095 units: it fits record_name but
    // never the record path below any extraction directory.
    write_file(dir / "long_name.bin", container(compress(record(L"first.txt", "first") +
                                                         record(std::wstring(4095, L'n'), "x") + end_record())));

    // A second record named like the launcher's in-use mark, in another case.
    write_file(dir / "mark_name.bin",
               container(compress(record(L"first.txt", "first") + record(L"RUNMARK.LCK", "x") + end_record())));
}

// Bytes no compressor can shorten: they go into stored (raw) blocks.
bytes noise_bytes(size_t count, uint32_t seed)
{
    bytes out(count, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 11);
    }
    return out;
}

// The first block of the given type, which must be there.
block_place first_block(const bytes& frame, int type)
{
    for (const block_place& block : frame_blocks(frame)) {
        if (block.type == type) {
            return block;
        }
    }
    throw std::runtime_error("the checked frame has no block of type " + std::to_string(type));
}

bytes flipped(bytes frame, size_t at)
{
    frame.at(at) = static_cast<char>(frame.at(at) ^ 0x10);
    return frame;
}

// Frames with a content checksum, as voskar-pack writes them, around a
// stream that starts with the probe DLL: the sound one runs it; every
// damaged one must end before any child is started.
void write_checked_payloads(const fs::path& dir, const bytes& probe)
{
    const bytes records = record(L"probe.dll", probe) + record(L"stored.bin", noise_bytes(300000, 1)) +
                          record(L"text.txt", pattern_bytes(300000, 2));
    const bytes stream = records + end_record();
    const bytes frame = compress_checked(stream);
    const block_place stored = first_block(frame, raw_block);
    const block_place compressed = first_block(frame, compressed_block);

    write_file(dir / "checked_sound.bin", container(frame));
    write_file(dir / "checked_stored_flip.bin", container(flipped(frame, stored.header + 3 + stored.size / 2)));
    write_file(dir / "checked_compressed_flip.bin",
               container(flipped(frame, compressed.header + 3 + compressed.size / 2)));
    write_file(dir / "checked_checksum_flip.bin", container(flipped(frame, frame.size() - 1)));
    // The last two bytes of the checksum are missing.
    write_file(dir / "checked_cut_short.bin", container(frame.substr(0, frame.size() - 2)));
    // Decoded bytes after the end record, with and without a checksum.
    write_file(dir / "checked_after_end.bin", container(compress_checked(stream + "more")));
    write_file(dir / "unchecked_after_end.bin", container(compress(stream + "more")));
    // The frame ends, the container goes on: never decoded as a new frame.
    write_file(dir / "checked_junk_after_frame.bin", container(frame + "junk"));
    write_file(dir / "checked_second_frame.bin", container(frame + compress_checked(records + end_record())));
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: core_fixture_maker <tree dir> <payload dir> <stamp file> <probe.dll>\n");
        return 2;
    }
    try {
        write_bulk_tree(argv[1]);
        write_payloads(argv[2]);
        write_checked_payloads(argv[2], read_file(argv[4]));
        write_file(argv[3], "done\n");
    } catch (const std::exception& error) {
        fprintf(stderr, "core_fixture_maker: %s\n", error.what());
        return 1;
    }
    return 0;
}
