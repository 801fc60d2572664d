#include "packer/image/executable_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "kit_identity.h"
#include "packer/host/host_system.h"
#include "packer/host/path_text.h"
#include "packer/host/tool_failure.h"
#include "packer/image/pe_image.h"
#include "packer/inputs/build_defaults.h"

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

// Read-only initialised data, as the linker marks the image's own
// read-only sections.
constexpr uint32_t read_only_data = section_initialized_data | section_readable;
// Windows maps images of at most 2 GiB (and the code reaches its data by
// 32-bit displacements); a larger one would be written but never start.
constexpr uint64_t max_image_size = 0x80000000;

[[noreturn]] void refuse_too_large(uint64_t payload_size)
{
    fail("the payload container is too large for an executable: %llu bytes (Windows loads executables of at most "
         "2 GiB)",
         static_cast<unsigned long long>(payload_size));
}

struct image_layout {
    pe_headers headers;
    size_t values;   // index of the build values section
    size_t payload;  // index of the payload section, the last one
};

std::string layout_fault(const std::string& bytes, image_layout* layout)
{
    std::string fault = read_pe_headers(bytes, &layout->headers);
    if (!fault.empty()) return fault;
    const std::vector<pe_section>& sections = layout->headers.sections;
    if (sections.size() < 2 || sections[sections.size() - 2].name != VOSKAR_BUILD_VALUE_SECTION ||
        sections.back().name != VOSKAR_PAYLOAD_SECTION) {
        return "an executable without the build values and payload sections at its end";
    }
    layout->values = sections.size() - 2;
    layout->payload = sections.size() - 1;
    const pe_section& values = sections[layout->values];
    const pe_section& payload = sections.back();
    for (const pe_section& section : sections) {
        if (static_cast<uint64_t>(section.raw_pointer) + section.raw_size > bytes.size()) {
            return "a truncated executable";
        }
        // The file holds the sections in order, the two of ours last.
        if (&section != &values && &section != &payload && section.raw_size != 0 &&
            section.raw_pointer + section.raw_size > values.raw_pointer) {
            return "an executable with data after its build values section";
        }
    }
    if (values.raw_pointer < layout->headers.size_of_headers ||
        payload.raw_pointer < values.raw_pointer + values.raw_size) {
        return "an executable whose build values and payload are out of order";
    }
    if (payload.raw_pointer % 4096 != 0 || payload.virtual_address % 4096 != 0) {
        return "an executable whose payload section is not page-aligned";
    }
    if (sections.size() + 1 > layout->headers.section_table_room) {
        return "an executable without room for one more section header";
    }
    uint32_t rva = 0, size = 0;
    data_directory(bytes, layout->headers, resource_directory, &rva, &size);
    if (rva != 0 || size != 0) return "an executable that already has resources";
    data_directory(bytes, layout->headers, certificate_directory, &rva, &size);
    if (rva != 0 || size != 0) return "a signed executable";
    return "";
}

std::string section_bytes(const std::string& bytes, const pe_section& section)
{
    return bytes.substr(section.raw_pointer, section.raw_size);
}

// The table of an image that passed layout_fault.
std::string table_fault(const std::string& bytes, const image_layout& layout, build_value_table* table)
{
    std::string fault = read_build_value_table(section_bytes(bytes, layout.headers.sections[layout.values]), table);
    if (!fault.empty()) return fault;
    if (table->identity != VOSKAR_KIT_IDENTITY) {
        return "it was built as '" + table->identity + "', this voskar-pack as '" VOSKAR_KIT_IDENTITY "'";
    }
    return compare_with_own_values(*table);
}

struct output_file {
    FILE* file;
    const std::string* path;
    pe_checksum checksum;

    void write(const void* data, size_t size)
    {
        if (size != 0 && fwrite(data, 1, size, file) != size) {
            fail("cannot write '%s': %s", path->c_str(), strerror(errno));
        }
        checksum.add(data, size);
    }
    void write(const std::string& bytes)
    {
        write(bytes.data(), bytes.size());
    }
    void zeros(size_t count)
    {
        static const char nothing[4096] = {};
        while (count > 0) {
            size_t step = count < sizeof nothing ? count : sizeof nothing;
            write(nothing, step);
            count -= step;
        }
    }
};

// Copies the payload file, which must hold exactly size bytes.
void copy_payload(output_file* out, const std::string& path, uint64_t size)
{
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) fail("cannot read '%s': %s", path.c_str(), strerror(errno));
    static char buffer[1 << 16];
    uint64_t copied = 0;
    for (;;) {
        size_t got = fread(buffer, 1, sizeof buffer, in);
        if (got == 0) break;
        out->write(buffer, got);
        copied += got;
    }
    bool failed = ferror(in) != 0;
    fclose(in);
    if (failed || copied != size) {
        fail("cannot read '%s': %s", path.c_str(), failed ? strerror(errno) : "its size changed");
    }
}

}  // namespace

std::string launcher_image_path(const std::string& runtime_dir, bool console)
{
    std::string path = joined_path(runtime_dir, console ? console_image_name : gui_image_name);
    if (access(path.c_str(), R_OK) != 0) {
        fail("runtime kit not found: cannot read '%s': %s (build the kit, or give its directory with --runtime-dir)",
             path.c_str(), strerror(errno));
    }
    std::string absolute = absolute_path(path);
    if (absolute.empty()) fail("runtime kit not found: '%s': %s", path.c_str(), strerror(errno));
    return absolute;
}

void write_packed_executable(const executable_request& request)
{
    std::string image = read_whole_file(request.image_file, "launcher image");
    image_layout layout;
    build_value_table table;
    std::string fault = layout_fault(image, &layout);
    if (fault.empty()) fault = table_fault(image, layout, &table);
    if (!fault.empty()) {
        fail("launcher image '%s' is not the one this voskar-pack was built with: %s (rebuild the kit and "
             "voskar-pack together, or give the matching kit with --runtime-dir)",
             request.image_file.c_str(), fault.c_str());
    }
    const pe_headers& headers = layout.headers;

    std::vector<pe_section> sections = headers.sections;
    // Room for the resource section up front: the references taken below
    // must survive its push_back.
    sections.reserve(sections.size() + 1);
    std::string values = section_bytes(image, sections[layout.values]);
    fill_build_values(&values, table, request.values);

    // The manifest follows the container in the same section. An empty
    // container still gets one byte of section.
    uint64_t payload_size = request.values.payload_size + request.values.manifest_size;
    uint64_t payload_extent = payload_size == 0 ? 1 : payload_size;
    pe_section& payload = sections[layout.payload];
    uint64_t payload_end =
        static_cast<uint64_t>(payload.raw_pointer) + aligned(payload_extent, headers.file_alignment);
    if (payload_extent > max_image_size - payload.virtual_address || payload_end > max_image_size) {
        refuse_too_large(payload_size);
    }
    payload.virtual_size = static_cast<uint32_t>(payload_extent);
    payload.raw_size = aligned(payload_extent, headers.file_alignment);

    pe_section resources;
    resources.name = ".rsrc";
    resources.virtual_address =
        aligned(static_cast<uint64_t>(payload.virtual_address) + payload.virtual_size, headers.section_alignment);
    std::string resource_bytes = resource_section(request.resources, resources.virtual_address);
    resources.virtual_size = static_cast<uint32_t>(resource_bytes.size());
    resources.raw_pointer = payload.raw_pointer + payload.raw_size;
    resources.raw_size = aligned(resource_bytes.size(), headers.file_alignment);
    resources.characteristics = read_only_data;
    sections.push_back(resources);
    if (aligned(static_cast<uint64_t>(resources.virtual_address) + resources.virtual_size,
                headers.section_alignment) > max_image_size) {
        refuse_too_large(payload_size);
    }

    std::string header_bytes = image.substr(0, headers.size_of_headers);
    write_pe_headers(&header_bytes, headers, sections, resources.virtual_address, resources.virtual_size);

    remember_temporary(request.output_file);
    // Created with every permission the umask leaves, as a linker would.
    int descriptor = open(request.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0777);
    output_file out{descriptor < 0 ? nullptr : fdopen(descriptor, "wb"), &request.output_file, {}};
    if (!out.file) fail("cannot create '%s': %s", request.output_file.c_str(), strerror(errno));
    // Everything between the headers and the payload stays where the linker
    // put it; only the build values change in place.
    const pe_section& values_section = sections[layout.values];
    out.write(header_bytes);
    out.write(image.data() + headers.size_of_headers, values_section.raw_pointer - headers.size_of_headers);
    out.write(values);
    size_t after_values = static_cast<size_t>(values_section.raw_pointer) + values_section.raw_size;
    out.write(image.data() + after_values, payload.raw_pointer - after_values);
    copy_payload(&out, request.payload_file, payload_size);
    out.zeros(payload.raw_size - payload_size);
    out.write(resource_bytes);
    out.zeros(resources.raw_size - resource_bytes.size());

    uint32_t checksum = out.checksum.finish();
    unsigned char field[4] = {static_cast<unsigned char>(checksum), static_cast<unsigned char>(checksum >> 8),
                              static_cast<unsigned char>(checksum >> 16), static_cast<unsigned char>(checksum >> 24)};
    if (fseek(out.file, static_cast<long>(checksum_offset(headers)), SEEK_SET) != 0 ||
        fwrite(field, 1, 4, out.file) != 4 || fclose(out.file) != 0) {
        fail("cannot write '%s': %s", request.output_file.c_str(), strerror(errno));
    }
}
