#include "packer/read_back/build_settings.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "packer/host/host_system.h"
#include "packer/host/tool_failure.h"
#include "packer/image/build_values.h"
#include "packer/image/pe_image.h"
#include "packer/read_back/cache_place.h"
#include "packer/text/little_endian.h"
#include "packer/text/utf16_text.h"

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

constexpr size_t optional_subsystem = 68;  // within the PE32+ optional header
constexpr uint32_t rt_version = 16;
constexpr uint32_t rt_manifest = 24;

// The bytes at a relative virtual address, from the section that holds
// them; "" when no section's file data holds all of them.
std::string bytes_at_rva(const unsigned char* bytes, size_t size, const pe_headers& headers, uint32_t rva,
                         uint32_t count)
{
    for (const pe_section& section : headers.sections) {
        if (rva < section.virtual_address ||
            static_cast<uint64_t>(rva) + count > static_cast<uint64_t>(section.virtual_address) + section.raw_size) {
            continue;
        }
        uint64_t at = static_cast<uint64_t>(section.raw_pointer) + (rva - section.virtual_address);
        if (at + count > size) return "";
        return std::string(reinterpret_cast<const char*>(bytes) + at, count);
    }
    return "";
}

// The data of resource type/id (any language) in the resource directory
// tree at rva; "" when there is none.
std::string find_resource(const unsigned char* bytes, size_t size, const pe_headers& headers, uint32_t root_rva,
                          uint32_t root_size, uint32_t type, uint32_t id)
{
    std::string tree = bytes_at_rva(bytes, size, headers, root_rva, root_size);
    // One directory level: the entry for key, or for any key when key is 0.
    auto entry = [&](uint32_t directory, uint32_t key, uint32_t* target) {
        if (static_cast<uint64_t>(directory) + 16 > tree.size()) return false;
        uint32_t count = little_endian_at(tree, directory + 12, 2) + little_endian_at(tree, directory + 14, 2);
        for (uint32_t i = 0; i < count; ++i) {
            size_t at = directory + 16 + 8 * static_cast<size_t>(i);
            if (at + 8 > tree.size()) return false;
            if (key == 0 || little_endian_at(tree, at, 4) == key) {
                *target = little_endian_at(tree, at + 4, 4);
                return true;
            }
        }
        return false;
    };
    uint32_t types = 0, ids = 0, data = 0;
    if (!entry(0, type, &types) || !(types & 0x80000000u) || !entry(types & 0x7FFFFFFFu, id, &ids) ||
        !(ids & 0x80000000u) || !entry(ids & 0x7FFFFFFFu, 0, &data) || (data & 0x80000000u) ||
        static_cast<uint64_t>(data) + 16 > tree.size()) {
        return "";
    }
    return bytes_at_rva(bytes, size, headers, little_endian_at(tree, data, 4), little_endian_at(tree, data + 4, 4));
}

std::u16string utf16_at(const std::string& bytes, size_t at, size_t limit)
{
    std::u16string text;
    while (at + 2 <= limit) {
        char16_t unit = static_cast<char16_t>(little_endian_at(bytes, at, 2));
        if (unit == 0) break;
        text.push_back(unit);
        at += 2;
    }
    return text;
}

size_t aligned4(size_t value)
{
    return (value + 3) & ~static_cast<size_t>(3);
}

std::string dotted(uint32_t high, uint32_t low)
{
    char text[32];
    snprintf(text, sizeof text, "%u.%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
    return text;
}

// One block of the version resource: length, value length, type, key,
// value, children, each on a 32-bit boundary.
struct version_node {
    bool valid = false;
    size_t end = 0;  // of the block
    std::u16string key;
    size_t value_at = 0;
    size_t value_bytes = 0;
    size_t children_at = 0;
};

version_node version_node_at(const std::string& bytes, size_t at, size_t limit)
{
    version_node node;
    if (at + 6 > limit) return node;
    size_t length = little_endian_at(bytes, at, 2);
    size_t value_length = little_endian_at(bytes, at + 2, 2);
    bool text = little_endian_at(bytes, at + 4, 2) == 1;
    if (length < 6 || at + length > limit) return node;
    node.end = at + length;
    node.key = utf16_at(bytes, at + 6, node.end);
    node.value_at = aligned4(at + 6 + 2 * (node.key.size() + 1));
    node.value_bytes = text ? 2 * value_length : value_length;
    node.children_at = aligned4(node.value_at + node.value_bytes);
    node.valid = node.value_at + node.value_bytes <= node.end;
    return node;
}

// The children of a block.
std::vector<version_node> version_children(const std::string& bytes, const version_node& parent)
{
    std::vector<version_node> children;
    for (size_t at = parent.children_at; at < parent.end;) {
        version_node child = version_node_at(bytes, at, parent.end);
        if (!child.valid) break;
        children.push_back(child);
        at = aligned4(child.end);
    }
    return children;
}

// The fixed part's numeric versions and the strings of the first string
// table.
void read_version_resource(const std::string& bytes, build_settings* settings)
{
    version_node root = version_node_at(bytes, 0, bytes.size());
    if (!root.valid || root.value_bytes < 52 || little_endian_at(bytes, root.value_at, 4) != 0xFEEF04BD) return;
    settings->has_version = true;
    settings->fixed_file_version =
        dotted(little_endian_at(bytes, root.value_at + 8, 4), little_endian_at(bytes, root.value_at + 12, 4));
    settings->fixed_product_version =
        dotted(little_endian_at(bytes, root.value_at + 16, 4), little_endian_at(bytes, root.value_at + 20, 4));
    for (const version_node& child : version_children(bytes, root)) {
        if (child.key != u"StringFileInfo") continue;
        std::vector<version_node> tables = version_children(bytes, child);
        if (tables.empty()) return;
        for (const version_node& entry : version_children(bytes, tables[0])) {
            std::u16string value = utf16_at(bytes, entry.value_at, entry.value_at + entry.value_bytes);
            settings->version_strings.emplace_back(utf16_to_utf8(entry.key), utf16_to_utf8(value));
        }
        return;
    }
}

void read_build_values(const std::string& section, build_settings* settings)
{
    build_value_table table;
    std::string fault = read_build_value_table(section, &table);
    if (!fault.empty()) {
        settings->fault = fault;
        return;
    }
    for (const build_value_slot& slot : table.slots) {
        if (slot.kind == build_value_kind::number) {
            uint64_t value = 0;
            for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(section[slot.offset + i]);
            settings->values.emplace_back(slot.name, std::to_string(value));
            settings->number_values.push_back(slot.name);
        } else {
            settings->values.emplace_back(slot.name,
                                          utf16_to_utf8(utf16_at(section, slot.offset, slot.offset + slot.size)));
        }
    }
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The manifest's declarations, as (name, value) in a fixed order.
std::vector<std::pair<std::string, std::string>> manifest_entries(const declared_manifest& m)
{
    return {{"identity_name", m.identity_name},       {"identity_version", m.identity_version},
            {"active_code_page", m.active_code_page}, {"dpi_aware", m.dpi_aware},
            {"dpi_awareness", m.dpi_awareness},       {"execution_level", m.execution_level},
            {"long_path_aware", m.long_path_aware}};
}

bool is_number_value(const build_settings& settings, const std::string& name)
{
    for (const std::string& number : settings.number_values) {
        if (number == name) return true;
    }
    return false;
}

std::string value_named(const build_settings& settings, const char* name)
{
    for (const auto& value : settings.values) {
        if (value.first == name) return value.second;
    }
    return "";
}

// The pack options that the subsystem and the switch values stand for.
std::string options_of(const build_settings& settings)
{
    std::string options;
    if (settings.subsystem == 3) options += " --console";
    if (value_named(settings, "end_app_with_launcher") == "1") options += " --end-app-with-launcher";
    if (value_named(settings, "sweep_dead_runs") == "0") options += " --no-sweep";
    if (value_named(settings, "session_end_window") == "0") options += " --no-session-window";
    if (value_named(settings, "cache_mode") == "1") options += " --cache";
    const std::string unpack_window = value_named(settings, "unpack_window");
    if (settings.subsystem != 3 && unpack_window == std::to_string(VOSKAR_UNPACK_WINDOW_NONE)) {
        options += " --no-progress-window";
    }
    if (unpack_window == std::to_string(VOSKAR_UNPACK_WINDOW_SPLASH)) options += " --splash";
    return options.empty() ? "" : options.substr(1);
}

// What the main program is: "executable" or "dll" (also for an image of a
// kit that knew only main DLLs).
std::string main_program_name(const build_settings& settings)
{
    return value_named(settings, "main_is_executable") == "1" ? "executable" : "dll";
}

}  // namespace

std::string subsystem_name(unsigned subsystem)
{
    if (subsystem == 2) return "gui";
    if (subsystem == 3) return "console";
    return "subsystem " + std::to_string(subsystem);
}

build_settings read_build_settings(const unsigned char* bytes, size_t size)
{
    build_settings settings;
    if (size == 0) {
        settings.fault = "an empty file";
        return settings;
    }
    std::string head(reinterpret_cast<const char*>(bytes), size < 65536 ? size : 65536);
    pe_headers headers;
    std::string fault = read_pe_headers(head, &headers);
    if (!fault.empty()) {
        settings.fault = fault;
        return settings;
    }
    settings.subsystem = little_endian_at(head, headers.optional_offset + optional_subsystem, 2);
    for (const pe_section& section : headers.sections) {
        if (section.name == VOSKAR_BUILD_VALUE_SECTION &&
            static_cast<uint64_t>(section.raw_pointer) + section.raw_size <= size) {
            read_build_values(
                std::string(reinterpret_cast<const char*>(bytes) + section.raw_pointer, section.raw_size), &settings);
        }
    }
    if (settings.values.empty() && settings.fault.empty()) settings.fault = "no build values section";
    // A console program never shows an unpack window, whatever the value
    // packed: shown as what it does.
    if (settings.subsystem == 3) {
        for (auto& value : settings.values) {
            if (value.first == "unpack_window") value.second = std::to_string(VOSKAR_UNPACK_WINDOW_NONE);
        }
    }
    uint32_t rva = 0, length = 0;
    data_directory(head, headers, resource_directory, &rva, &length);
    if (rva == 0) return settings;
    std::string version = find_resource(bytes, size, headers, rva, length, rt_version, 1);
    if (!version.empty()) read_version_resource(version, &settings);
    std::string manifest = find_resource(bytes, size, headers, rva, length, rt_manifest, 1);
    if (!manifest.empty()) {
        settings.has_manifest = true;
        settings.manifest = read_manifest_declarations(manifest);
    }
    return settings;
}

std::string build_settings_json(const build_settings& settings)
{
    std::string text = "{\"subsystem\":" + quoted(subsystem_name(settings.subsystem));
    text += ",\"options\":" + quoted(options_of(settings));
    text += ",\"main_program\":" + quoted(main_program_name(settings));
    cache_place place;
    if (find_cache_place(std::map<std::string, std::string>(settings.values.begin(), settings.values.end()),
                         &place)) {
        text += ",\"cache\":{\"windows\":" + quoted(place.on_windows) +
                ",\"wine_prefix\":" + quoted(place.wine_prefix) + ",\"under_wine\":" + quoted(place.under_wine) + "}";
    }
    text += ",\"build_values\":{";
    for (size_t i = 0; i < settings.values.size(); ++i) {
        const auto& value = settings.values[i];
        text += (i ? "," : "") + quoted(value.first) + ":" +
                (is_number_value(settings, value.first) ? value.second : quoted(value.second));
    }
    text += "},\"version\":{";
    if (settings.has_version) {
        text += "\"file_version\":" + quoted(settings.fixed_file_version) +
                ",\"product_version\":" + quoted(settings.fixed_product_version) + ",\"strings\":{";
        for (size_t i = 0; i < settings.version_strings.size(); ++i) {
            text += (i ? "," : "") + quoted(settings.version_strings[i].first) + ":" +
                    quoted(settings.version_strings[i].second);
        }
        text += "}";
    }
    text += "},\"manifest\":{";
    if (settings.has_manifest) {
        bool first = true;
        for (const auto& entry : manifest_entries(settings.manifest)) {
            text += (first ? "" : ",") + quoted(entry.first) + ":" + quoted(entry.second);
            first = false;
        }
    }
    text += "}}";
    return text;
}

std::string build_settings_text(const build_settings& settings)
{
    std::string text = "subsystem: " + subsystem_name(settings.subsystem) + "\n";
    text += "options: " + options_of(settings) + "\n";
    text += "main program: " + main_program_name(settings) + "\n";
    text += cache_place_lines(std::map<std::string, std::string>(settings.values.begin(), settings.values.end()));
    text += "build values:\n";
    for (const auto& value : settings.values) text += "  " + value.first + ": " + value.second + "\n";
    text += "version resource:\n";
    if (settings.has_version) {
        text += "  file version (numeric): " + settings.fixed_file_version + "\n";
        text += "  product version (numeric): " + settings.fixed_product_version + "\n";
        for (const auto& entry : settings.version_strings) text += "  " + entry.first + ": " + entry.second + "\n";
    }
    text += "manifest:\n";
    if (settings.has_manifest) {
        for (const auto& entry : manifest_entries(settings.manifest)) {
            text += "  " + entry.first + ": " + (entry.second.empty() ? "(not declared)" : entry.second) + "\n";
        }
    }
    return text;
}

namespace {

// The settings of the file at path; false (with errno set) when it cannot
// be read as a regular file.
bool read_settings_file(const std::string& path, build_settings* settings)
{
    int fd = open(path.c_str(), O_RDONLY | O_BINARY);
    struct stat info;
    if (fd < 0) return false;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EISDIR;
        return false;
    }
    size_t size = static_cast<size_t>(info.st_size);
    const unsigned char* bytes = size ? read_only_view(fd, size) : nullptr;
    int saved = errno;
    close(fd);
    if (size && !bytes) {
        errno = saved;
        return false;
    }
    *settings = read_build_settings(bytes, size);
    return true;
}

}  // namespace

std::string listing_build_member(const std::string& path)
{
    build_settings settings;
    if (!read_settings_file(path, &settings) || !settings.fault.empty()) return "";
    return ",\"build\":" + build_settings_json(settings);
}

build_settings read_build_settings_of(const std::string& path)
{
    build_settings settings;
    if (!read_settings_file(path, &settings)) {
        fail("cannot read '%s': %s", path.c_str(), errno == EISDIR ? "not a regular file" : strerror(errno));
    }
    if (!settings.fault.empty()) {
        fail("'%s' is not an executable made by voskar-pack: %s", path.c_str(), settings.fault.c_str());
    }
    return settings;
}

void show_build_settings(const std::string& path, record_listing form)
{
    build_settings settings = read_build_settings_of(path);
    std::string text =
        form == record_listing::json ? build_settings_json(settings) + "\n" : build_settings_text(settings);
    fputs(text.c_str(), stdout);
}
