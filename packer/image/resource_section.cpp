#include "packer/image/resource_section.h"

#include <strings.h>

#include <vector>

#include "packer/text/little_endian.h"
#include "packer/text/utf16_text.h"

namespace {

constexpr uint16_t us_english = 0x409;
constexpr uint16_t unicode_code_page = 1200;
constexpr uint32_t rt_bitmap = 2;
constexpr uint32_t rt_icon = 3;
constexpr uint32_t rt_group_icon = 14;
constexpr uint32_t rt_version = 16;
constexpr uint32_t rt_manifest = 24;

void set16(std::string* bytes, size_t offset, uint32_t value)
{
    (*bytes)[offset] = static_cast<char>(value & 0xFF);
    (*bytes)[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void put_wide(std::string* bytes, const std::u16string& text)
{
    for (char16_t unit : text) append_little_endian(bytes, unit, 2);
    append_little_endian(bytes, 0, 2);
}

void pad_to(std::string* bytes, size_t alignment)
{
    while (bytes->size() % alignment != 0) bytes->push_back('\0');
}

// One block of a version resource: length, value length, type, key, the
// value, then the children, each on a 32-bit boundary. The length covers the
// block and its children but no padding after them.
struct version_block {
    std::u16string key;
    std::string value;      // bytes
    uint16_t value_length;  // in units for text, in bytes otherwise
    bool text;
    std::vector<version_block> children;
};

std::string version_block_bytes(const version_block& block)
{
    std::string bytes;
    append_little_endian(&bytes, 0, 2);  // length, set below
    append_little_endian(&bytes, block.value_length, 2);
    append_little_endian(&bytes, block.text ? 1 : 0, 2);
    put_wide(&bytes, block.key);
    pad_to(&bytes, 4);
    bytes += block.value;
    for (const version_block& child : block.children) {
        pad_to(&bytes, 4);
        bytes += version_block_bytes(child);
    }
    set16(&bytes, 0, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

version_block text_value(const char16_t* key, const std::u16string& value)
{
    std::string bytes;
    put_wide(&bytes, value);
    return version_block{key, bytes, static_cast<uint16_t>(value.size() + 1), true, {}};
}

std::string version_resource(const build_strings& strings, const version_fields& fields,
                             const std::string& executable_name)
{
    std::u16string original = fields.original_filename, internal;
    if (original.empty()) utf8_to_utf16(executable_name, &original);
    utf8_to_utf16(without_exe_suffix(executable_name), &internal);
    uint16_t file[4], product[4];
    numeric_version(strings.file_version, file);
    numeric_version(strings.product_version, product);

    std::string fixed;
    append_little_endian(&fixed, 0xFEEF04BD, 4);  // signature
    append_little_endian(&fixed, 0x00010000, 4);  // structure version
    append_little_endian(&fixed, static_cast<uint32_t>(file[0]) << 16 | file[1], 4);
    append_little_endian(&fixed, static_cast<uint32_t>(file[2]) << 16 | file[3], 4);
    append_little_endian(&fixed, static_cast<uint32_t>(product[0]) << 16 | product[1], 4);
    append_little_endian(&fixed, static_cast<uint32_t>(product[2]) << 16 | product[3], 4);
    append_little_endian(&fixed, 0x3F, 4);     // flags mask
    append_little_endian(&fixed, 0, 4);        // flags
    append_little_endian(&fixed, 0x40004, 4);  // VOS_NT_WINDOWS32
    append_little_endian(&fixed, 1, 4);        // VFT_APP
    append_little_endian(&fixed, 0, 4);        // subtype
    append_little_endian(&fixed, 0, 4);        // date, high
    append_little_endian(&fixed, 0, 4);        // date, low

    // In the order the version functions list them; optional ones only
    // when given.
    version_block table{u"040904b0", "", 0, true, {}};
    if (!fields.comments.empty()) table.children.push_back(text_value(u"Comments", fields.comments));
    if (!fields.company.empty()) table.children.push_back(text_value(u"CompanyName", fields.company));
    table.children.push_back(
        text_value(u"FileDescription", fields.description.empty() ? strings.product_name : fields.description));
    table.children.push_back(text_value(u"FileVersion", strings.file_version));
    table.children.push_back(text_value(u"InternalName", internal));
    if (!fields.copyright.empty()) table.children.push_back(text_value(u"LegalCopyright", fields.copyright));
    table.children.push_back(text_value(u"OriginalFilename", original));
    table.children.push_back(text_value(u"ProductName", strings.product_name));
    table.children.push_back(text_value(u"ProductVersion", strings.product_version));
    std::string translation;
    append_little_endian(&translation, us_english, 2);
    append_little_endian(&translation, unicode_code_page, 2);
    version_block root{
        u"VS_VERSION_INFO",
        fixed,
        static_cast<uint16_t>(fixed.size()),
        false,
        {version_block{u"StringFileInfo", "", 0, true, {table}},
         version_block{u"VarFileInfo", "", 0, true, {version_block{u"Translation", translation, 4, false, {}}}}}};
    return version_block_bytes(root);
}

struct resource {
    uint32_t type;
    uint32_t id;
    std::string data;
};

// The icon images of an .ico file as RT_ICON resources 1..n, and the group
// that lists them: the .ico directory with each image's offset replaced by
// its resource id.
void add_icon_group(const std::string& ico, std::vector<resource>* resources)
{
    uint32_t count = little_endian_at(ico, 4, 2);
    std::string group;
    append_little_endian(&group, 0, 2);
    append_little_endian(&group, 1, 2);
    append_little_endian(&group, count, 2);
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = 6 + 16 * i;
        uint32_t size = little_endian_at(ico, entry + 8, 4);
        uint32_t offset = little_endian_at(ico, entry + 12, 4);
        resources->push_back(resource{rt_icon, i + 1, ico.substr(offset, size)});
        group += ico.substr(entry, 12);  // width, height, colours, reserved, planes, bits, size
        append_little_endian(&group, i + 1, 2);
    }
    resources->push_back(resource{rt_group_icon, 1, group});
}

void put_directory_header(std::string* bytes, uint32_t id_entries)
{
    append_little_endian(bytes, 0, 4);  // characteristics
    append_little_endian(bytes, 0, 4);  // time stamp
    append_little_endian(bytes, 0, 4);  // version
    append_little_endian(bytes, 0, 2);  // named entries
    append_little_endian(bytes, id_entries, 2);
}

}  // namespace

std::string without_exe_suffix(const std::string& file_name)
{
    size_t size = file_name.size();
    if (size > 4 && strcasecmp(file_name.c_str() + size - 4, ".exe") == 0) return file_name.substr(0, size - 4);
    return file_name;
}

bool numeric_version(const std::u16string& text, uint16_t parts[4])
{
    for (int i = 0; i < 4; ++i) parts[i] = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (at >= text.size() || text[at] < u'0' || text[at] > u'9') break;
        uint32_t value = 0;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
            value = value * 10 + (text[at] - u'0');
            if (value > 65535) {
                for (int i = 0; i < 4; ++i) parts[i] = 0;
                return false;
            }
            ++at;
        }
        parts[part] = static_cast<uint16_t>(value);
        if (at < text.size() && text[at] == u'.') {
            ++at;
        } else {
            break;
        }
    }
    return !text.empty() && text[0] >= u'0' && text[0] <= u'9';
}

std::string resource_section(const resource_inputs& inputs, uint32_t rva)
{
    // Sorted by type, then id, as the directory must be.
    std::vector<resource> resources;
    if (!inputs.splash_bitmap.empty()) resources.push_back(resource{rt_bitmap, 1, inputs.splash_bitmap});
    add_icon_group(inputs.icon_file, &resources);
    resources.push_back(resource{rt_version, 1,
                                 inputs.version.empty()
                                     ? version_resource(inputs.strings, inputs.fields, inputs.executable_name)
                                     : inputs.version});
    resources.push_back(resource{rt_manifest, 1, inputs.manifest});

    std::vector<uint32_t> types;
    for (const resource& item : resources) {
        if (types.empty() || types.back() != item.type) types.push_back(item.type);
    }
    // Three levels (type, id, language), each directory a 16-byte header and
    // 8 bytes per entry; then the 16-byte data entries; then the data.
    size_t root_size = 16 + 8 * types.size();
    std::vector<size_t> type_dir_offset(types.size());
    size_t at = root_size;
    for (size_t t = 0; t < types.size(); ++t) {
        type_dir_offset[t] = at;
        size_t ids = 0;
        for (const resource& item : resources) ids += item.type == types[t];
        at += 16 + 8 * ids;
    }
    size_t language_dirs = at;
    size_t data_entries = language_dirs + resources.size() * (16 + 8);
    size_t data_start = data_entries + resources.size() * 16;

    std::string section;
    put_directory_header(&section, static_cast<uint32_t>(types.size()));
    for (size_t t = 0; t < types.size(); ++t) {
        append_little_endian(&section, types[t], 4);
        append_little_endian(&section, 0x80000000u | static_cast<uint32_t>(type_dir_offset[t]), 4);
    }
    size_t index = 0;
    for (size_t t = 0; t < types.size(); ++t) {
        size_t ids = 0;
        for (const resource& item : resources) ids += item.type == types[t];
        put_directory_header(&section, static_cast<uint32_t>(ids));
        for (size_t i = 0; i < ids; ++i, ++index) {
            append_little_endian(&section, resources[index].id, 4);
            append_little_endian(&section, 0x80000000u | static_cast<uint32_t>(language_dirs + index * 24), 4);
        }
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        put_directory_header(&section, 1);
        append_little_endian(&section, us_english, 4);
        append_little_endian(&section, static_cast<uint32_t>(data_entries + i * 16), 4);
    }
    size_t data_at = data_start;
    for (const resource& item : resources) {
        data_at = (data_at + 7) / 8 * 8;
        append_little_endian(&section, rva + static_cast<uint32_t>(data_at), 4);
        append_little_endian(&section, static_cast<uint32_t>(item.data.size()), 4);
        append_little_endian(&section, 0, 4);  // code page
        append_little_endian(&section, 0, 4);
        data_at += item.data.size();
    }
    for (const resource& item : resources) {
        pad_to(&section, 8);
        section += item.data;
    }
    return section;
}
