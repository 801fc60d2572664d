// Little-endian integers of 1 to 4 bytes in byte strings: how PE headers,
// resources, icon files and the kit's table of build values hold them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// The size bytes at offset (which must lie within bytes).
inline uint32_t little_endian_at(const std::string& bytes, size_t offset, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// Overwrites the size bytes at offset with value.
inline void set_little_endian(std::string* bytes, size_t offset, int size, uint32_t value)
{
    for (int i = 0; i < size; ++i) (*bytes)[offset + i] = static_cast<char>(value >> (8 * i));
}

// Appends value as size bytes.
inline void append_little_endian(std::string* bytes, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) bytes->push_back(static_cast<char>(value >> (8 * i)));
}
