// Builders for record streams, hand-made Zstandard frames and payload
// containers, shared by the core tests, the fixture makers and the Windows-host packing tests.
#pragma once

#include <stdint.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <zstd.h>

#include "tests/common/frame_blocks.h"

namespace payload_builder {

using bytes = std::string;

inline void append_u64(bytes& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

inline void append_name(bytes& out, const std::wstring& name)
{
    for (wchar_t unit : name) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>((unit >> 8) & 0xFF);
    }
    out += std::string(2, '\0');
}

// One record: name, terminator, size, data.
inline bytes record(const std::wstring& name, const bytes& data)
{
    bytes out;
    append_name(out, name);
    append_u64(out, data.size());
    out += data;
    return out;
}

inline bytes end_record()
{
    return bytes(2, '\0');
}

// A pattern that compresses poorly enough to span several blocks.
inline bytes pattern_bytes(size_t count, uint32_t seed)
{
    bytes out(count, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>((i / 512) % 2 ? 'a' + i % 23 : x >> 7);
    }
    return out;
}

// One frame by the library, level 3.
inline bytes compress(const bytes& data)
{
    bytes out(ZSTD_compressBound(data.size()), '\0');
    const size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(n)) {
        throw std::runtime_error("ZSTD_compress failed");
    }
    out.resize(n);
    return out;
}

// One frame by the library, level 3, with the content checksum that
// voskar-pack writes.
inline bytes compress_checked(const bytes& data)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    bytes out(ZSTD_compressBound(data.size()), '\0');
    const size_t n = ZSTD_compress2(context, out.data(), out.size(), data.data(), data.size());
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(n)) {
        throw std::runtime_error("ZSTD_compress2 failed");
    }
    out.resize(n);
    return out;
}

// Hand-made frames, for layouts the library would not choose on its own.
// Frame header: magic, descriptor 0 (no content size, no checksum), window
// descriptor (0x50: 1 MiB).
inline bytes frame_header(unsigned char window_descriptor = 0x50)
{
    return bytes("\x28\xB5\x2F\xFD\x00", 5) + static_cast<char>(window_descriptor);
}

enum block_type { raw_block = 0, rle_block = 1, compressed_block = 2, reserved_block = 3 };

inline bytes block_header(block_type type, uint32_t size, bool last)
{
    const uint32_t value = (last ? 1u : 0u) | (static_cast<uint32_t>(type) << 1) | (size << 3);
    return bytes{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                 static_cast<char>((value >> 16) & 0xFF)};
}

inline bytes raw(const bytes& data, bool last)
{
    return block_header(raw_block, static_cast<uint32_t>(data.size()), last) + data;
}

inline bytes rle(char value, uint32_t count, bool last)
{
    return block_header(rle_block, count, last) + bytes(1, value);
}

// A skippable frame: decoders take it in and produce nothing.
inline bytes skippable_frame(const bytes& content)
{
    bytes out("\x50\x2A\x4D\x18", 4);
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((content.size() >> (8 * i)) & 0xFF);
    }
    return out + content;
}

// "ZQ", the kind byte, the stream, two zero bytes and the offset of the
// final 64-bit field (which is payload size - 8).
inline bytes container(const bytes& stream, const bytes& header = "ZQY")
{
    bytes out = header + stream + bytes(2, '\0');
    append_u64(out, out.size());
    return out;
}

}  // namespace payload_builder
