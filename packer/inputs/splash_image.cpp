#include "packer/inputs/splash_image.h"

#include <stdint.h>

#include "packer/host/tool_failure.h"
#include "packer/inputs/build_defaults.h"
#include "packer/text/little_endian.h"

namespace {

constexpr size_t file_header_size = 14;
constexpr size_t info_header_size = 40;  // BITMAPINFOHEADER; the V4 and V5 headers extend it
constexpr uint32_t no_compression = 0;
constexpr uint32_t bit_fields = 3;

int32_t signed_at(const std::string& bytes, size_t offset)
{
    return static_cast<int32_t>(little_endian_at(bytes, offset, 4));
}

}  // namespace

std::string splash_bitmap_of(const std::string& file, std::string* fault)
{
    if (file.size() < file_header_size + info_header_size || file.compare(0, 2, "BM") != 0) {
        *fault = "not a BMP file";
        return "";
    }
    const uint32_t pixels_at = little_endian_at(file, 10, 4);
    const uint32_t header_size = little_endian_at(file, file_header_size, 4);
    if (header_size < info_header_size || file_header_size + header_size > file.size()) {
        *fault = header_size == 12 ? "an OS/2 bitmap (core header); save it as a Windows BMP"
                                   : "a BMP header that does not fit the file";
        return "";
    }
    const size_t at = file_header_size;
    const int32_t width = signed_at(file, at + 4);
    const int32_t height = signed_at(file, at + 8);  // negative: rows from the top
    const uint32_t planes = little_endian_at(file, at + 12, 2);
    const uint32_t bits = little_endian_at(file, at + 14, 2);
    const uint32_t compression = little_endian_at(file, at + 16, 4);
    const uint32_t colours_used = little_endian_at(file, at + 32, 4);
    const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    if (width <= 0 || rows == 0 || width > largest_splash_side || rows > largest_splash_side) {
        *fault = "a picture of " + std::to_string(width) + " x " + std::to_string(rows) +
                 " pixels; each side must be 1 to " + std::to_string(largest_splash_side);
        return "";
    }
    if (planes != 1) {
        *fault = std::to_string(planes) + " colour planes; a BMP has exactly 1";
        return "";
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        *fault = "a depth of " + std::to_string(bits) + " bits per pixel; 1, 4, 8, 16, 24 or 32 are drawn";
        return "";
    }
    if (compression != no_compression && !(compression == bit_fields && (bits == 16 || bits == 32))) {
        *fault = "compressed pixels (RLE, JPEG or PNG inside the BMP); save it uncompressed";
        return "";
    }
    // What follows the header in a packed bitmap: the bit field masks of an
    // information header, then the colour table.
    uint64_t masks = compression == bit_fields && header_size == info_header_size ? 12 : 0;
    uint64_t colours = bits <= 8 ? (colours_used != 0 ? colours_used : 1u << bits) : colours_used;
    if (bits <= 8 && colours > (1u << bits)) {
        *fault = "a colour table longer than its depth allows";
        return "";
    }
    const uint64_t table_end = file_header_size + header_size + masks + 4 * colours;
    const uint64_t row_bytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    const uint64_t pixel_bytes = row_bytes * static_cast<uint64_t>(rows);
    if (table_end > file.size() || pixels_at < table_end ||
        static_cast<uint64_t>(pixels_at) + pixel_bytes > file.size()) {
        *fault = "a BMP file shorter than its header says";
        return "";
    }
    // The pixels right after the table, as the resource holds them.
    return file.substr(file_header_size, static_cast<size_t>(table_end - file_header_size)) +
           file.substr(pixels_at, static_cast<size_t>(pixel_bytes));
}

std::string read_splash_bitmap(const std::string& path)
{
    const std::string file = read_whole_file(path, "splash image");
    std::string fault;
    std::string bitmap = splash_bitmap_of(file, &fault);
    if (bitmap.empty()) fail("splash image '%s' cannot be shown: %s", path.c_str(), fault.c_str());
    return bitmap;
}
