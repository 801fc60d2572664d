// A deterministic tree of about 1,000 files and 90 MiB, for extraction tests:
// the program that writes the tree and the check that reads it back both
// derive every name, size and byte from the file's index, so the check needs
// no copy of the expected data.
//
// Names are ASCII, at most 41 units, up to four directory levels deep, with
// "\" as the separator. Contents alternate 4 KiB of pseudo-random bytes with
// 4 KiB of a repeating pattern, so the payload holds both stored and
// compressed blocks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

namespace bulk_tree {

inline constexpr size_t file_count = 1000;

// Sizes that sit on the record loop's chunk and the reader's window edges.
inline constexpr uint64_t edge_sizes[] = {0, 1, 32767, 32768, 32769, 65536, 131071, 131072, 131073, 196608};
inline constexpr size_t edge_size_count = sizeof edge_sizes / sizeof edge_sizes[0];

inline uint32_t mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// "d1_3\d2_0\file_0042.bin": depth is index % 5.
inline std::wstring file_name(size_t index)
{
    const unsigned level_values[4] = {static_cast<unsigned>(index % 7), static_cast<unsigned>((index / 7) % 5),
                                      static_cast<unsigned>((index / 35) % 3),
                                      static_cast<unsigned>((index / 105) % 2)};
    std::wstring name;
    const size_t depth = index % 5;
    for (size_t level = 0; level < depth; ++level) {
        name += L"d" + std::to_wstring(level + 1) + L"_" + std::to_wstring(level_values[level]) + L"\\";
    }
    wchar_t digits[8];
    const unsigned n = static_cast<unsigned>(index);
    digits[0] = static_cast<wchar_t>(L'0' + n / 1000 % 10);
    digits[1] = static_cast<wchar_t>(L'0' + n / 100 % 10);
    digits[2] = static_cast<wchar_t>(L'0' + n / 10 % 10);
    digits[3] = static_cast<wchar_t>(L'0' + n % 10);
    digits[4] = 0;
    return name + L"file_" + digits + L".bin";
}

// Ten files of about 7 MiB, the edge sizes, and small files below 40,000
// bytes: some 90 MiB in all.
inline uint64_t file_size(size_t index)
{
    if (index < edge_size_count) {
        return edge_sizes[index];
    }
    if (index % 100 == 50) {
        return 7u * 1024 * 1024 + index * 13;
    }
    return mix(static_cast<uint32_t>(index) + 1) % 40000;
}

// The bytes of one file, produced front to back in pieces of any length.
struct content {
    size_t index;
    uint64_t position = 0;
    uint64_t state;

    explicit content(size_t file_index)
        : index(file_index)
        , state(0x9E3779B97F4A7C15ULL * (file_index + 1) | 1)
    {
    }

    unsigned char next_byte()
    {
        const uint64_t p = position++;
        if ((p / 4096) % 2 == 1) {
            return static_cast<unsigned char>(0x20 + (p * 7 + index) % 64);
        }
        // xorshift64, one step per byte: cheap and never stalls on 0.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<unsigned char>(state >> 24);
    }

    void fill(unsigned char* out, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            out[i] = next_byte();
        }
    }
};

// Writes the contents of file index to out, a megabyte at a time; the caller
// checks the stream's state.
inline void write_contents(std::ostream& out, size_t index)
{
    std::vector<unsigned char> chunk(1 << 20);
    content source(index);
    for (uint64_t left = file_size(index); left != 0;) {
        const size_t n = left < chunk.size() ? static_cast<size_t>(left) : chunk.size();
        source.fill(chunk.data(), n);
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
}

inline uint64_t total_size()
{
    uint64_t total = 0;
    for (size_t i = 0; i < file_count; ++i) {
        total += file_size(i);
    }
    return total;
}

}  // namespace bulk_tree
