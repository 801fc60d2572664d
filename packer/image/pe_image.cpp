#include "packer/image/pe_image.h"

#include <string.h>

#include "packer/text/little_endian.h"

namespace {

constexpr uint16_t machine_amd64 = 0x8664;
constexpr uint16_t pe32_plus = 0x20B;
constexpr size_t section_header_size = 40;
// Offsets within the PE32+ optional header.
constexpr size_t opt_file_alignment = 36;
constexpr size_t opt_section_alignment = 32;
constexpr size_t opt_size_of_initialized_data = 8;
constexpr size_t opt_size_of_image = 56;
constexpr size_t opt_size_of_headers = 60;
constexpr size_t opt_checksum = 64;
constexpr size_t opt_directory_count = 108;
constexpr size_t opt_directories = 112;

bool power_of_two(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

}  // namespace

std::string read_pe_headers(const std::string& bytes, pe_headers* headers)
{
    if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0) return "not a Windows executable";
    headers->pe_offset = little_endian_at(bytes, 0x3C, 4);
    if (headers->pe_offset + 24 + opt_directories > bytes.size() ||
        bytes.compare(headers->pe_offset, 4, std::string("PE\0\0", 4)) != 0) {
        return "not a Windows executable";
    }
    size_t file_header = headers->pe_offset + 4;
    if (little_endian_at(bytes, file_header, 2) != machine_amd64) return "not an x86-64 executable";
    uint32_t section_count = little_endian_at(bytes, file_header + 2, 2);
    uint32_t optional_size = little_endian_at(bytes, file_header + 16, 2);
    headers->optional_offset = file_header + 20;
    const size_t opt = headers->optional_offset;
    if (little_endian_at(bytes, opt, 2) != pe32_plus || optional_size < opt_directories) {
        return "not a 64-bit executable";
    }
    headers->file_alignment = little_endian_at(bytes, opt + opt_file_alignment, 4);
    headers->section_alignment = little_endian_at(bytes, opt + opt_section_alignment, 4);
    headers->size_of_headers = little_endian_at(bytes, opt + opt_size_of_headers, 4);
    headers->data_directory_count = little_endian_at(bytes, opt + opt_directory_count, 4);
    if (!power_of_two(headers->file_alignment) || !power_of_two(headers->section_alignment) ||
        headers->file_alignment > headers->section_alignment) {
        return "an executable with unusual alignments";
    }
    if (headers->data_directory_count <= certificate_directory ||
        opt_directories + 8 * static_cast<uint64_t>(headers->data_directory_count) > optional_size) {
        return "an executable without the usual data directories";
    }
    headers->section_table = opt + optional_size;
    if (headers->size_of_headers > bytes.size() ||
        headers->section_table + section_header_size * static_cast<uint64_t>(section_count) >
            headers->size_of_headers) {
        return "an executable whose section table does not fit its headers";
    }
    headers->sections.clear();
    uint32_t first_data = headers->size_of_headers;
    for (uint32_t i = 0; i < section_count; ++i) {
        size_t at = headers->section_table + section_header_size * i;
        pe_section section;
        section.name = bytes.substr(at, 8);
        section.name.resize(section.name.find('\0') == std::string::npos ? 8 : section.name.find('\0'));
        section.virtual_size = little_endian_at(bytes, at + 8, 4);
        section.virtual_address = little_endian_at(bytes, at + 12, 4);
        section.raw_size = little_endian_at(bytes, at + 16, 4);
        section.raw_pointer = little_endian_at(bytes, at + 20, 4);
        section.characteristics = little_endian_at(bytes, at + 36, 4);
        if (section.raw_size != 0 && section.raw_pointer < first_data) first_data = section.raw_pointer;
        headers->sections.push_back(section);
    }
    headers->section_table_room = (first_data - headers->section_table) / section_header_size;
    return "";
}

void data_directory(const std::string& bytes, const pe_headers& headers, int index, uint32_t* rva, uint32_t* size)
{
    size_t at = headers.optional_offset + opt_directories + 8 * static_cast<size_t>(index);
    *rva = little_endian_at(bytes, at, 4);
    *size = little_endian_at(bytes, at + 4, 4);
}

uint32_t aligned(uint64_t value, uint32_t alignment)
{
    return static_cast<uint32_t>((value + alignment - 1) / alignment * alignment);
}

void write_pe_headers(std::string* header_bytes, const pe_headers& headers, const std::vector<pe_section>& sections,
                      uint32_t resource_rva, uint32_t resource_size)
{
    const size_t opt = headers.optional_offset;
    set_little_endian(header_bytes, headers.pe_offset + 4 + 2, 2, static_cast<uint32_t>(sections.size()));
    uint32_t initialized = 0;
    uint32_t image_end = headers.size_of_headers;
    for (size_t i = 0; i < sections.size(); ++i) {
        const pe_section& section = sections[i];
        size_t at = headers.section_table + section_header_size * i;
        for (size_t k = 0; k < 8; ++k) (*header_bytes)[at + k] = k < section.name.size() ? section.name[k] : '\0';
        set_little_endian(header_bytes, at + 8, 4, section.virtual_size);
        set_little_endian(header_bytes, at + 12, 4, section.virtual_address);
        set_little_endian(header_bytes, at + 16, 4, section.raw_size);
        set_little_endian(header_bytes, at + 20, 4, section.raw_pointer);
        set_little_endian(header_bytes, at + 24, 4, 0);  // relocations
        set_little_endian(header_bytes, at + 28, 4, 0);  // line numbers
        set_little_endian(header_bytes, at + 32, 4, 0);  // their counts
        set_little_endian(header_bytes, at + 36, 4, section.characteristics);
        if (section.characteristics & section_initialized_data) initialized += section.raw_size;
        uint32_t end =
            aligned(static_cast<uint64_t>(section.virtual_address) + section.virtual_size, headers.section_alignment);
        if (end > image_end) image_end = end;
    }
    // The headers of sections that were dropped are cleared.
    for (size_t i = sections.size(); i < headers.sections.size(); ++i) {
        for (size_t k = 0; k < section_header_size; ++k) {
            (*header_bytes)[headers.section_table + section_header_size * i + k] = '\0';
        }
    }
    set_little_endian(header_bytes, opt + opt_size_of_initialized_data, 4, initialized);
    set_little_endian(header_bytes, opt + opt_size_of_image, 4, image_end);
    set_little_endian(header_bytes, opt + opt_checksum, 4, 0);
    size_t directory = opt + opt_directories + 8 * resource_directory;
    set_little_endian(header_bytes, directory, 4, resource_rva);
    set_little_endian(header_bytes, directory + 4, 4, resource_size);
}

size_t checksum_offset(const pe_headers& headers)
{
    return headers.optional_offset + opt_checksum;
}

void pe_checksum::add(const void* data, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    length += size;
    size_t i = 0;
    if (pending >= 0 && size > 0) {
        sum += static_cast<uint32_t>(pending) | static_cast<uint32_t>(bytes[0]) << 8;
        pending = -1;
        i = 1;
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight bytes at a time. In a little-endian load the four words stand at
    // multiples of 2^16, which is 1 in ones' complement arithmetic, so the
    // sum of its two halves is the sum of its words there; the fold in
    // finish takes the rest. Each half is below 2^32, and an image of 2 GiB
    // has 2^28 loads, so the sum stays far below 2^64.
    uint64_t halves = 0;
    for (; i + 7 < size; i += 8) {
        uint64_t load;
        memcpy(&load, bytes + i, 8);
        halves += (load & 0xFFFFFFFF) + (load >> 32);
    }
    sum += halves;
#endif
    for (; i + 1 < size; i += 2) sum += static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i < size) pending = bytes[i];
}

uint32_t pe_checksum::finish()
{
    if (pending >= 0) {
        sum += static_cast<uint32_t>(pending);
        pending = -1;
    }
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum) + static_cast<uint32_t>(length);
}
