#include "packer/inputs/icon_set.h"

#include <stdint.h>
#include <strings.h>

#include <algorithm>

#include <zlib.h>

#include "packer/host/tool_failure.h"
#include "packer/inputs/build_defaults.h"
#include "packer/text/little_endian.h"

namespace {

struct png_icon {
    unsigned size;     // width and height in pixels
    std::string data;  // the PNG file
    const std::string* path;
};

uint32_t big_endian_32(const std::string& bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

bool ends_with_ico(const std::string& path)
{
    return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".ico") == 0;
}

// Why bytes are not a whole PNG file, or nullptr: the signature, an IHDR
// chunk first with 13 bytes and a matching CRC, every chunk within the
// file, and an IEND chunk.
const char* png_fault(const std::string& bytes)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 8 || bytes.compare(0, 8, signature, 8) != 0) return "it has no PNG signature";
    if (bytes.size() < 33 || bytes.compare(12, 4, "IHDR") != 0 || big_endian_32(bytes, 8) != 13) {
        return "it does not begin with an IHDR chunk";
    }
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (crc32(crc32(0, nullptr, 0), data + 12, 17) != big_endian_32(bytes, 29)) {
        return "the CRC of its IHDR chunk is wrong";
    }
    for (size_t at = 8;;) {
        if (bytes.size() - at < 12) return "it ends without an IEND chunk (cut short?)";
        uint64_t length = big_endian_32(bytes, at);
        if (length > bytes.size() - at - 12) return "a chunk runs past the end of the file (cut short?)";
        if (bytes.compare(at + 4, 4, "IEND") == 0) return nullptr;
        at += 12 + static_cast<size_t>(length);
    }
}

png_icon read_png_icon(const std::string& path)
{
    png_icon icon{0, read_whole_file(path, "icon"), &path};
    const std::string& bytes = icon.data;
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 8 || bytes.compare(0, 8, signature, 8) != 0) {
        fail("icon '%s' is neither a PNG image nor an .ico file", path.c_str());
    }
    if (const char* fault = png_fault(bytes)) fail("icon '%s' is not a whole PNG image: %s", path.c_str(), fault);
    uint32_t width = big_endian_32(bytes, 16);
    uint32_t height = big_endian_32(bytes, 20);
    if (width != height || width == 0 || width > largest_icon_size) {
        fail("icon '%s' is %ux%u pixels; icons are square, at most %ux%u", path.c_str(), width, height,
             largest_icon_size, largest_icon_size);
    }
    icon.size = width;
    return icon;
}

std::string checked_ico(const std::string& path)
{
    std::string bytes = read_whole_file(path, "icon");
    bool valid = bytes.size() >= 6 && little_endian_at(bytes, 0, 2) == 0 && little_endian_at(bytes, 2, 2) == 1;
    uint32_t count = valid ? little_endian_at(bytes, 4, 2) : 0;
    valid = valid && count > 0 && 6 + 16 * static_cast<uint64_t>(count) <= bytes.size();
    for (uint32_t i = 0; valid && i < count; ++i) {
        uint64_t size = little_endian_at(bytes, 6 + 16 * i + 8, 4);
        uint64_t offset = little_endian_at(bytes, 6 + 16 * i + 12, 4);
        valid = size > 0 && offset >= 6 + 16 * static_cast<uint64_t>(count) && offset + size <= bytes.size();
    }
    if (!valid) fail("icon '%s' is not a valid .ico file", path.c_str());
    return bytes;
}

}  // namespace

std::string icon_file_from(const std::vector<std::string>& paths)
{
    if (paths.empty()) fail("no icon given");
    for (const std::string& path : paths) {
        if (ends_with_ico(path)) {
            if (paths.size() != 1) {
                fail("icon '%s': an .ico file holds the whole icon group; give it alone", path.c_str());
            }
            return checked_ico(path);
        }
    }
    std::vector<png_icon> icons;
    for (const std::string& path : paths) icons.push_back(read_png_icon(path));
    std::stable_sort(icons.begin(), icons.end(),
                     [](const png_icon& a, const png_icon& b) { return a.size < b.size; });
    for (size_t i = 1; i < icons.size(); ++i) {
        if (icons[i].size == icons[i - 1].size) {
            fail("icons '%s' and '%s' are both %u %s", icons[i - 1].path->c_str(), icons[i].path->c_str(),
                 icons[i].size, icons[i].size == 1 ? "pixel" : "pixels");
        }
    }

    // Icon directory: header, one 16-byte entry per image, then the images.
    std::string ico;
    append_little_endian(&ico, 0, 2);
    append_little_endian(&ico, 1, 2);
    append_little_endian(&ico, static_cast<uint32_t>(icons.size()), 2);
    uint32_t offset = static_cast<uint32_t>(6 + 16 * icons.size());
    for (const png_icon& icon : icons) {
        ico.push_back(static_cast<char>(icon.size % 256));  // 256 pixels is written as 0
        ico.push_back(static_cast<char>(icon.size % 256));
        ico.push_back(0);  // no palette
        ico.push_back(0);
        append_little_endian(&ico, 1, 2);   // planes
        append_little_endian(&ico, 32, 2);  // bits per pixel
        append_little_endian(&ico, static_cast<uint32_t>(icon.data.size()), 4);
        append_little_endian(&ico, offset, 4);
        offset += static_cast<uint32_t>(icon.data.size());
    }
    for (const png_icon& icon : icons) ico += icon.data;
    return ico;
}
