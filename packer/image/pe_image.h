// Reading and writing the headers of a 64-bit Windows image (PE32+), as far
// as completing a launcher image needs: the section table, the sizes that
// depend on it, the data directories and the checksum.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

inline constexpr uint32_t section_initialized_data = 0x00000040;
inline constexpr uint32_t section_readable = 0x40000000;
inline constexpr int resource_directory = 2;
inline constexpr int certificate_directory = 4;

struct pe_section {
    std::string name;  // up to 8 characters
    uint32_t virtual_size;
    uint32_t virtual_address;
    uint32_t raw_size;
    uint32_t raw_pointer;
    uint32_t characteristics;
};

struct pe_headers {
    size_t pe_offset;           // of the "PE\0\0" signature
    size_t optional_offset;     // of the optional header
    size_t section_table;       // of the first section header
    size_t section_table_room;  // section headers that fit before the first section's data
    uint32_t file_alignment;
    uint32_t section_alignment;
    uint32_t size_of_headers;
    uint32_t data_directory_count;
    std::vector<pe_section> sections;
};

// Reads the headers of an x86-64 PE32+ image from its first bytes. Returns
// "" on success, else what is wrong.
std::string read_pe_headers(const std::string& bytes, pe_headers* headers);

// The relative virtual address and size of data directory index.
void data_directory(const std::string& bytes, const pe_headers& headers, int index, uint32_t* rva, uint32_t* size);

// value rounded up to a multiple of alignment (a power of two).
uint32_t aligned(uint64_t value, uint32_t alignment);

// Rewrites the header bytes (at least size_of_headers of them) for
// sections: the section count and table, SizeOfImage, SizeOfInitializedData
// (the raw sizes of the sections that hold initialised data) and the
// resource data directory; the checksum is set to 0. sections must fit the
// table's room.
void write_pe_headers(std::string* header_bytes, const pe_headers& headers, const std::vector<pe_section>& sections,
                      uint32_t resource_rva, uint32_t resource_size);

// File offset of the checksum field.
size_t checksum_offset(const pe_headers& headers);

// The image checksum, fed with the file's bytes in order (the checksum
// field itself as zeros): 16-bit little-endian words summed with end-around
// carry, plus the file's length.
struct pe_checksum {
    // The carries are folded in at the end, which gives the same sum as
    // folding after every word; 64 bits hold the sums of any image.
    uint64_t sum = 0;
    uint64_t length = 0;
    int pending = -1;  // a byte waiting for its partner
    void add(const void* data, size_t size);
    uint32_t finish();
};
