#include "packer/inputs/pe_reader.h"

#include <stdio.h>
#include <string.h>

namespace {

// Longest name taken from a table: far beyond any real export or DLL name,
// short enough that a damaged table cannot make a huge string.
constexpr size_t name_limit = 4096;
// Most entries walked in one table; real DLLs export at most tens of thousands.
constexpr uint32_t entry_limit = 1 << 20;

struct image_view {
    const unsigned char* bytes;
    size_t size;
    const pe_image* image;
};

bool fits(size_t size, uint64_t offset, uint64_t count)
{
    return offset <= size && count <= size - offset;
}

bool fits(const image_view& view, uint64_t offset, uint64_t count)
{
    return fits(view.size, offset, count);
}

uint32_t u16_at(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t u32_at(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool offset_of(const image_view& view, uint32_t rva, uint32_t count, uint64_t* offset)
{
    return pe_file_offset(*view.image, view.size, rva, count, offset);
}

// The NUL-terminated name at rva, or false when it is not wholly in the file.
bool name_at(const image_view& view, uint32_t rva, std::string* name)
{
    uint64_t offset;
    if (!offset_of(view, rva, 1, &offset)) return false;
    name->clear();
    for (uint64_t at = offset; at < view.size && name->size() < name_limit; ++at) {
        if (view.bytes[at] == 0) return !name->empty();
        name->push_back(static_cast<char>(view.bytes[at]));
    }
    return false;
}

const char* read_exports(const image_view& view, uint32_t rva, pe_image* image)
{
    uint64_t at;
    if (!offset_of(view, rva, 40, &at)) return "its export table lies outside the file";
    const unsigned char* directory = view.bytes + at;
    uint32_t count = u32_at(directory + 24);
    uint32_t names = u32_at(directory + 32);
    if (count > entry_limit) return "its export table is damaged";
    uint64_t names_at;
    if (count > 0 && !offset_of(view, names, count * 4, &names_at)) {
        return "its export name table lies outside the file";
    }
    // Each name of a sound table is bytes of its own in the file: a table
    // that names one long name over and over would fill the memory.
    uint64_t name_bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (!name_at(view, u32_at(view.bytes + names_at + 4 * static_cast<uint64_t>(i)), &name)) {
            return "an export name lies outside the file";
        }
        name_bytes += name.size() + 1;
        if (name_bytes > view.size) return "its export table is damaged";
        image->exports.push_back(std::move(name));
    }
    return nullptr;
}

// Ordinary (entry_size 20, name at 12) and delay-load (32, name at 4)
// descriptors both end with an entry whose name field is zero.
const char* read_imports(const image_view& view, uint32_t rva, uint32_t entry_size, uint32_t name_field,
                         pe_image* image)
{
    uint64_t name_bytes = 0;
    for (uint32_t i = 0;; ++i) {
        uint64_t at;
        if (i == entry_limit || !offset_of(view, rva + i * entry_size, entry_size, &at)) {
            return "its import table lies outside the file";
        }
        uint32_t name_rva = u32_at(view.bytes + at + name_field);
        if (name_rva == 0) return nullptr;
        std::string name;
        if (!name_at(view, name_rva, &name)) return "an imported DLL name lies outside the file";
        // As for the exports: names that together outgrow the file are one
        // name given over and over.
        name_bytes += name.size() + 1;
        if (name_bytes > view.size) return "its import table is damaged";
        image->imports.push_back(std::move(name));
    }
}

}  // namespace

const char* read_pe_image(const unsigned char* bytes, size_t size, pe_image* image)
{
    image_view view{bytes, size, image};
    if (size < 2 || bytes[0] != 'M' || bytes[1] != 'Z') return "it does not start with \"MZ\"";
    if (size < 64) return "it ends before its PE header";
    uint32_t pe_at = u32_at(bytes + 0x3c);
    if (!fits(view, pe_at, 24) || memcmp(bytes + pe_at, "PE\0\0", 4) != 0) return "it has no PE header";
    const unsigned char* coff = bytes + pe_at + 4;
    image->machine = static_cast<uint16_t>(u16_at(coff));
    uint32_t section_count = u16_at(coff + 2);
    uint32_t optional_size = u16_at(coff + 16);
    image->is_dll = (u16_at(coff + 18) & 0x2000) != 0;

    uint64_t optional_at = pe_at + 24;
    if (optional_size < 2 || !fits(view, optional_at, optional_size)) return "its optional header is cut short";
    const unsigned char* optional = bytes + optional_at;
    uint32_t magic = u16_at(optional);
    if (magic != 0x10b && magic != 0x20b) return "its optional header has an unknown format";
    image->is_pe32_plus = magic == 0x20b;
    uint32_t directories_at = image->is_pe32_plus ? 112 : 96;
    if (optional_size < directories_at) return "its optional header is cut short";
    image->entry_point = u32_at(optional + 16);
    image->subsystem = static_cast<uint16_t>(u16_at(optional + 68));
    image->header_size = u32_at(optional + 60);
    uint32_t directory_count = u32_at(optional + directories_at - 4);
    if (directory_count > (optional_size - directories_at) / 8) {
        directory_count = (optional_size - directories_at) / 8;
    }

    uint64_t sections_at = optional_at + optional_size;
    if (!fits(view, sections_at, static_cast<uint64_t>(section_count) * 40)) return "its section table is cut short";
    for (uint32_t i = 0; i < section_count; ++i) {
        const unsigned char* entry = bytes + sections_at + 40 * static_cast<uint64_t>(i);
        image->sections.push_back({u32_at(entry + 12), u32_at(entry + 8), u32_at(entry + 20), u32_at(entry + 16)});
    }

    auto directory = [&](uint32_t index, uint32_t* rva) {
        if (index >= directory_count) return false;
        *rva = u32_at(optional + directories_at + 8 * index);
        return *rva != 0 && u32_at(optional + directories_at + 8 * index + 4) != 0;
    };
    uint32_t rva;
    image->has_clr_header = directory(14, &rva);
    if (directory(0, &rva)) {
        if (const char* fault = read_exports(view, rva, image)) return fault;
    }
    if (directory(1, &rva)) {
        if (const char* fault = read_imports(view, rva, 20, 12, image)) return fault;
    }
    if (directory(13, &rva)) {
        if (const char* fault = read_imports(view, rva, 32, 4, image)) return fault;
    }
    if (directory(2, &rva)) {
        image->resource_rva = rva;
        image->resource_size = u32_at(optional + directories_at + 8 * 2 + 4);
    }
    return nullptr;
}

bool pe_file_offset(const pe_image& image, size_t size, uint32_t rva, uint32_t count, uint64_t* offset)
{
    if (rva < image.header_size) {
        *offset = rva;
        return static_cast<uint64_t>(rva) + count <= image.header_size && fits(size, rva, count);
    }
    for (const pe_section_extent& part : image.sections) {
        uint64_t extent = part.virtual_size > part.raw_size ? part.virtual_size : part.raw_size;
        if (rva < part.virtual_address || rva - part.virtual_address >= extent) continue;
        uint64_t inside = rva - part.virtual_address;
        // Bytes past the raw data are zeros in memory but absent from the file.
        if (inside + count > part.raw_size) return false;
        *offset = part.raw_offset + inside;
        return fits(size, *offset, count);
    }
    return false;
}

std::string pe_machine_name(uint16_t machine)
{
    switch (machine) {
    case pe_machine_x86_64:
        return "x86-64";
    case pe_machine_i386:
        return "x86 (32-bit)";
    case pe_machine_arm64:
        return "ARM64";
    }
    char text[32];
    snprintf(text, sizeof text, "machine 0x%04x", machine);
    return text;
}
