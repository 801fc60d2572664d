// The resources voskar-pack takes over from an executable main program,
// read from arbitrary files that the PE reader accepts: whatever it returns
// is bytes of the file (the manifest, the version resource, each image of
// the icon group), the version resource's length field gives its size, and
// the icon file is a well-formed .ico whose directory places every image
// inside it, one after another, together no larger than the file. A damaged part gives a fault and stays
// empty; nothing ends the run.
//
// Input: the file.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "packer/inputs/pe_reader.h"
#include "packer/inputs/program_resources.h"
#include "packer/text/little_endian.h"

namespace {

bool inside(const uint8_t* data, size_t size, const std::string& part)
{
    return part.empty() || memmem(data, size, part.data(), part.size()) != nullptr;
}

void check_icon_file(const uint8_t* data, size_t size, const std::string& ico)
{
    if (ico.empty()) return;
    if (ico.size() < 6 || little_endian_at(ico, 0, 2) != 0 || little_endian_at(ico, 2, 2) != 1) abort();
    const uint32_t count = little_endian_at(ico, 4, 2);
    if (count == 0 || ico.size() < 6 + 16 * (uint64_t)count) abort();
    uint64_t next = 6 + 16 * (uint64_t)count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t image_size = little_endian_at(ico, 6 + 16 * i + 8, 4);
        const uint32_t offset = little_endian_at(ico, 6 + 16 * i + 12, 4);
        if (offset != next || image_size == 0 || image_size > ico.size() - offset) abort();
        if (!inside(data, size, ico.substr(offset, image_size))) abort();
        next += image_size;
    }
    // Its images are bytes of their own in the file, not one named over
    // and over.
    if (next != ico.size() || next - (6 + 16 * (uint64_t)count) > size) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pe_image image;
    if (read_pe_image(data, size, &image) != nullptr) return 0;
    const program_resources resources = read_program_resources(data, size, image);
    if (image.resource_rva == 0 && (!resources.faults.empty() || !resources.icon_file.empty() ||
                                    !resources.version.empty() || !resources.manifest.empty()))
        abort();
    for (const std::string& fault : resources.faults) {
        if (fault.empty()) abort();
    }
    check_icon_file(data, size, resources.icon_file);
    if (!inside(data, size, resources.version) || !inside(data, size, resources.manifest)) abort();
    if (!resources.version.empty() && little_endian_at(resources.version, 0, 2) != resources.version.size()) abort();
    return 0;
}
