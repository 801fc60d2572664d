// Encoding and decoding of the record stream and the container trailer
// (layout in rules/record_format.h): small pure functions with no platform
// calls, so the launcher, voskar-pack and host-built checks read and write
// the very same bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rules/record_format.h"

// Bytes of one name unit, of a record size, and of the end record.
inline constexpr size_t record_unit_size = 2;
inline constexpr size_t record_size_field_size = 8;
inline constexpr size_t end_record_size = record_unit_size;

// The unsigned 64-bit little-endian number at bytes.
inline uint64_t decode_u64_le(const unsigned char* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// Writes value as 8 little-endian bytes at bytes.
inline void encode_u64_le(uint64_t value, unsigned char* bytes)
{
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// The UTF-16LE code unit at bytes; 0 ends a name (and, as a name's first
// unit, is the end record).
inline char16_t decode_name_unit(const unsigned char* bytes)
{
    return static_cast<char16_t>(bytes[0] | bytes[1] << 8);
}

// Writes unit as 2 little-endian bytes at bytes.
inline void encode_name_unit(char16_t unit, unsigned char* bytes)
{
    bytes[0] = static_cast<unsigned char>(unit & 0xFF);
    bytes[1] = static_cast<unsigned char>(unit >> 8);
}

// The trailer after a frame whose container has written bytes before the
// trailer: two zero bytes, then the offset of the 64-bit field itself from
// the "ZQY" (which is payload_size - 8).
inline void encode_payload_trailer(uint64_t bytes_before_trailer, unsigned char* trailer)
{
    trailer[0] = 0;
    trailer[1] = 0;
    encode_u64_le(bytes_before_trailer + 2, trailer + 2);
}

// Compressed bytes of the frame in a container of payload_size bytes, or 0
// for one too short to hold a header and a trailer.
inline uint64_t payload_frame_size(uint64_t payload_size)
{
    const uint64_t overhead = payload_header_size + payload_trailer_size;
    return payload_size < overhead ? 0 : payload_size - overhead;
}
