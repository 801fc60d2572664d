#include "packer/inputs/program_resources.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_map>

#include "packer/host/host_system.h"
#include "packer/host/tool_failure.h"
#include "packer/text/little_endian.h"

namespace {

constexpr uint32_t rt_icon = 3;
constexpr uint32_t rt_group_icon = 14;
constexpr uint32_t rt_version = 16;
constexpr uint32_t rt_manifest = 24;
// The manifest Windows reads when it creates a process from an executable.
constexpr uint32_t process_manifest_id = 1;
constexpr uint32_t subdirectory_flag = 0x80000000u;

struct resource_view {
    const unsigned char* bytes;
    size_t size;
    const pe_image* image;
};

uint32_t u16_at(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t u32_at(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// One entry of a resource directory: an id (or a name, which no lookup here
// asks for) and a subdirectory or a data entry, as a virtual address.
struct directory_entry {
    bool named;
    uint32_t id;
    bool subdirectory;
    uint32_t target;
};

// The entries of the directory at rva (the first most of them), or false
// when the file does not hold it whole. Offsets inside the resource directory
// count from its start.
bool read_directory(const resource_view& view, uint32_t rva, std::vector<directory_entry>* entries,
                    uint32_t most = UINT32_MAX)
{
    uint64_t at;
    if (!pe_file_offset(*view.image, view.size, rva, 16, &at)) return false;
    uint32_t count = u16_at(view.bytes + at + 12) + u16_at(view.bytes + at + 14);
    if (!pe_file_offset(*view.image, view.size, rva + 16, count * 8, &at)) return false;
    entries->clear();
    for (uint32_t i = 0; i < count && i < most; ++i) {
        const unsigned char* entry = view.bytes + at + 8 * static_cast<uint64_t>(i);
        uint32_t name = u32_at(entry), target = u32_at(entry + 4);
        uint64_t target_rva = static_cast<uint64_t>(view.image->resource_rva) + (target & ~subdirectory_flag);
        if (target_rva > UINT32_MAX) return false;
        entries->push_back({(name & subdirectory_flag) != 0, name & ~subdirectory_flag,
                            (target & subdirectory_flag) != 0, static_cast<uint32_t>(target_rva)});
    }
    return true;
}

enum class lookup { found, absent, damaged };

// The name directory of the resources of type.
lookup find_type(const resource_view& view, const std::vector<directory_entry>& types, uint32_t type,
                 std::vector<directory_entry>* names)
{
    const directory_entry* type_entry = nullptr;
    for (const directory_entry& entry : types) {
        if (!entry.named && entry.id == type) type_entry = &entry;
    }
    if (!type_entry) return lookup::absent;
    if (!type_entry->subdirectory || !read_directory(view, type_entry->target, names)) return lookup::damaged;
    return lookup::found;
}

// The data of the resource that name_entry of a name directory leads to, in
// its first language.
lookup resource_data(const resource_view& view, const directory_entry& name_entry, std::string* data)
{
    std::vector<directory_entry> languages;
    // Only the first language is taken: a directory that names many is
    // not walked again for every icon that leads to it.
    if (!name_entry.subdirectory || !read_directory(view, name_entry.target, &languages, 1)) return lookup::damaged;
    if (languages.empty()) return lookup::absent;
    if (languages[0].subdirectory) return lookup::damaged;
    uint64_t at, data_at;
    if (!pe_file_offset(*view.image, view.size, languages[0].target, 16, &at)) return lookup::damaged;
    uint32_t data_rva = u32_at(view.bytes + at), data_size = u32_at(view.bytes + at + 4);
    if (!pe_file_offset(*view.image, view.size, data_rva, data_size, &data_at)) return lookup::damaged;
    data->assign(reinterpret_cast<const char*>(view.bytes) + data_at, data_size);
    return lookup::found;
}

// The data of the resource of type and id (or the first of its type when
// first) in its first language.
lookup find_resource(const resource_view& view, const std::vector<directory_entry>& types, uint32_t type, uint32_t id,
                     bool first, std::string* data)
{
    std::vector<directory_entry> names;
    lookup found = find_type(view, types, type, &names);
    if (found != lookup::found) return found;
    for (const directory_entry& entry : names) {
        if (first || (!entry.named && entry.id == id)) return resource_data(view, entry, data);
    }
    return lookup::absent;
}

// The icon group as an .ico file: its directory with each image's offset in
// place of its resource id, then the images.
void take_icon_group(const resource_view& view, const std::vector<directory_entry>& types,
                     program_resources* resources)
{
    std::string group;
    lookup found = find_resource(view, types, rt_group_icon, 0, true, &group);
    if (found == lookup::absent) return;
    if (found == lookup::damaged) {
        resources->faults.push_back("its icon group is damaged");
        return;
    }
    uint32_t count = group.size() >= 6 ? little_endian_at(group, 4, 2) : 0;
    if (group.size() < 6 || little_endian_at(group, 2, 2) != 1 || count == 0 || group.size() < 6 + 14 * count) {
        resources->faults.push_back("its icon group is damaged");
        return;
    }
    // The icons' directory is read once and indexed, the first entry of an
    // id winning: a group names up to 65,535 of them.
    std::vector<directory_entry> icons;
    std::unordered_map<uint32_t, const directory_entry*> icon_of;
    if (find_type(view, types, rt_icon, &icons) == lookup::found) {
        for (const directory_entry& entry : icons) {
            if (!entry.named) icon_of.emplace(entry.id, &entry);
        }
    }
    std::vector<std::string> images(count);
    uint64_t image_bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = little_endian_at(group, 6 + 14 * i + 12, 2);
        auto icon = icon_of.find(id);
        if (icon == icon_of.end() || resource_data(view, *icon->second, &images[i]) != lookup::found ||
            images[i].empty()) {
            resources->faults.push_back("its icon group names icon " + std::to_string(id) +
                                        ", which it does not hold whole");
            return;
        }
        // Each image of a sound group is bytes of its own in the file: a
        // group that names one image over and over would make an icon file
        // far larger than the program.
        image_bytes += images[i].size();
        if (image_bytes > view.size) {
            resources->faults.push_back("its icon group is damaged");
            return;
        }
    }
    std::string ico;
    append_little_endian(&ico, 0, 2);
    append_little_endian(&ico, 1, 2);
    append_little_endian(&ico, count, 2);
    uint32_t offset = 6 + 16 * count;
    for (uint32_t i = 0; i < count; ++i) {
        ico += group.substr(6 + 14 * i, 8);  // width, height, colours, reserved, planes, bits
        append_little_endian(&ico, static_cast<uint32_t>(images[i].size()), 4);
        append_little_endian(&ico, offset, 4);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const std::string& image : images) ico += image;
    resources->icon_file = ico;
}

// The version resource, checked as far as its root block: a length within
// the data and the key "VS_VERSION_INFO".
void take_version(const resource_view& view, const std::vector<directory_entry>& types, program_resources* resources)
{
    std::string version;
    lookup found = find_resource(view, types, rt_version, 0, true, &version);
    if (found == lookup::absent) return;
    static const char key[] = "V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0";
    size_t key_size = sizeof key;  // with the terminator's second byte
    uint32_t length = version.size() >= 2 ? little_endian_at(version, 0, 2) : 0;
    if (found == lookup::damaged || length > version.size() || length < 6 + key_size ||
        version.compare(6, key_size, key, key_size) != 0) {
        resources->faults.push_back("its version resource is damaged");
        return;
    }
    resources->version = version.substr(0, length);
}

void take_manifest(const resource_view& view, const std::vector<directory_entry>& types, program_resources* resources)
{
    lookup found = find_resource(view, types, rt_manifest, process_manifest_id, false, &resources->manifest);
    if (found == lookup::damaged) {
        resources->manifest.clear();
        resources->faults.push_back("its manifest is damaged");
    }
}

}  // namespace

program_resources read_program_resources(const unsigned char* bytes, size_t size, const pe_image& image)
{
    program_resources resources;
    if (image.resource_rva == 0) return resources;
    resource_view view{bytes, size, &image};
    std::vector<directory_entry> types;
    if (!read_directory(view, image.resource_rva, &types)) {
        resources.faults.push_back("its resource directory is damaged");
        return resources;
    }
    take_icon_group(view, types, &resources);
    take_version(view, types, &resources);
    take_manifest(view, types, &resources);
    return resources;
}

bool read_program_resources_of(const std::string& path, program_resources* resources)
{
    *resources = program_resources{};
    int fd = open(path.c_str(), O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) fail("cannot read '%s': %s", path.c_str(), strerror(errno));
    size_t size = static_cast<size_t>(info.st_size);
    if (size == 0) {
        close(fd);
        return false;
    }
    const unsigned char* bytes = read_only_view(fd, size);
    if (!bytes) fail("cannot read '%s': %s", path.c_str(), strerror(errno));
    close(fd);
    pe_image image;
    if (read_pe_image(bytes, size, &image) || image.is_dll) return false;
    *resources = read_program_resources(bytes, size, image);
    for (const std::string& fault : resources->faults) {
        warn("program '%s': %s; the packed executable does not take it over", path.c_str(), fault.c_str());
    }
    return true;
}
