// voskar-pack's PE reader over arbitrary files: it must refuse with a phrase
// or give what it promises (one extent per section of the header, names
// that are not empty and hold no NUL, a resource directory only with its
// size), and every place pe_file_offset grants must lie wholly inside the
// bytes: probed at each section's start and end, in the headers, at the
// resource directory and at an address and count the input chooses.
//
// Input: the file; its last 8 bytes also give the probe's address and count.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "packer/inputs/pe_reader.h"

namespace {

uint32_t u32_at(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void probe(const pe_image& image, size_t size, uint32_t rva, uint32_t count)
{
    uint64_t offset = ~0ull;
    if (pe_file_offset(image, size, rva, count, &offset) && (offset > size || count > size - offset)) abort();
}

// The names, terminated, take no more bytes than the file holds.
void check_names(const std::vector<std::string>& names, size_t size)
{
    uint64_t bytes = 0;
    for (const std::string& name : names) {
        if (name.empty() || name.size() > 4096 || name.find('\0') != std::string::npos) abort();
        bytes += name.size() + 1;
    }
    if (bytes > size) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pe_image image;
    const char* fault = read_pe_image(data, size, &image);
    if (fault != nullptr) {
        if (*fault == '\0') abort();
        return 0;
    }
    const uint32_t pe_at = u32_at(data + 0x3c);
    if (image.sections.size() != (uint32_t)(data[pe_at + 6] | data[pe_at + 7] << 8)) abort();
    if (image.resource_rva != 0 && image.resource_size == 0) abort();
    check_names(image.exports, size);
    // Ordinary and delay-loaded imports, each within the file.
    check_names(image.imports, 2 * size);
    (void)pe_machine_name(image.machine);

    const uint32_t counts[] = {0, 1, 2, 16, 4096, 0x7fffffff, 0xffffffff};
    for (const uint32_t count : counts) {
        probe(image, size, 0, count);
        probe(image, size, image.header_size, count);
        probe(image, size, image.header_size - 1, count);
        probe(image, size, image.resource_rva, count);
        probe(image, size, 0xffffffff, count);
        for (const pe_section_extent& section : image.sections) {
            probe(image, size, section.virtual_address, count);
            probe(image, size, section.virtual_address + section.raw_size - 1, count);
            probe(image, size, section.virtual_address + section.virtual_size, count);
        }
    }
    if (size >= 8) probe(image, size, u32_at(data + size - 8), u32_at(data + size - 4));
    return 0;
}
