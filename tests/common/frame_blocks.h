// Where the blocks of a Zstandard frame lie, read off its headers: for tests
// that damage one block of a frame on purpose.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Where each block of a frame made by the library lies: the offset of its
// 3-byte header within the frame, its type and the bytes it holds.
struct block_place {
    size_t header;
    int type;
    size_t size;
};

inline std::vector<block_place> frame_blocks(const std::string& frame)
{
    // Magic, descriptor, then the optional fields the descriptor names.
    const unsigned char descriptor = static_cast<unsigned char>(frame[4]);
    const size_t content_size_bytes[] = {0, 2, 4, 8};
    const bool single_segment = descriptor & 0x20;
    size_t at = 5 + (single_segment ? 0 : 1) + (descriptor & 3 ? size_t(1) << ((descriptor & 3) - 1) : 0) +
                (descriptor >> 6 == 0 && single_segment ? 1 : content_size_bytes[descriptor >> 6]);
    std::vector<block_place> blocks;
    for (;;) {
        const uint32_t value = static_cast<unsigned char>(frame[at]) |
                               static_cast<unsigned char>(frame[at + 1]) << 8 |
                               static_cast<uint32_t>(static_cast<unsigned char>(frame[at + 2])) << 16;
        const int type = (value >> 1) & 3;
        const size_t size = type == 1 ? 1 : value >> 3;
        blocks.push_back({at, type, size});
        at += 3 + size;
        if (value & 1) {
            return blocks;
        }
    }
}
