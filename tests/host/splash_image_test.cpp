// The --splash picture: which BMP files are taken, and the packed bitmap the
// launcher's resource gets (the pixels right after the colour table).
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "packer/inputs/splash_image.h"

namespace {

void put(std::string* bytes, size_t at, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) (*bytes)[at + i] = (char)(value >> (8 * i));
}

struct bmp_shape {
    int32_t width = 4;
    int32_t height = 2;
    uint32_t bits = 24;
    uint32_t planes = 1;
    uint32_t compression = 0;
    uint32_t header_size = 40;
    uint32_t colours = 0;  // entries in the table (biClrUsed)
    uint32_t gap = 0;      // bytes between the table and the pixels
    size_t cut = 0;        // bytes taken off the end
};

// A BMP file of that shape; its pixel bytes count up from 1.
std::string bmp_file(const bmp_shape& shape)
{
    const uint32_t table = 4 * (shape.bits <= 8 && shape.colours == 0 ? (1u << shape.bits) : shape.colours);
    const uint32_t row = ((uint32_t)shape.width * shape.bits + 31) / 32 * 4;
    const uint32_t pixels = row * (uint32_t)(shape.height < 0 ? -shape.height : shape.height);
    const uint32_t pixels_at = 14 + shape.header_size + table + shape.gap;
    std::string file(pixels_at + pixels, '\0');
    file[0] = 'B';
    file[1] = 'M';
    put(&file, 2, (uint32_t)file.size(), 4);
    put(&file, 10, pixels_at, 4);
    put(&file, 14, shape.header_size, 4);
    if (shape.header_size >= 40) {
        put(&file, 18, (uint32_t)shape.width, 4);
        put(&file, 22, (uint32_t)shape.height, 4);
        put(&file, 26, shape.planes, 2);
        put(&file, 28, shape.bits, 2);
        put(&file, 30, shape.compression, 4);
        put(&file, 46, shape.colours, 4);
    }
    for (uint32_t i = 0; i < pixels; ++i) file[pixels_at + i] = (char)(i + 1);
    file.resize(file.size() - shape.cut);
    return file;
}

TEST(SplashImage, TakenFilesGiveHeaderTableAndPixelsWithoutGap)
{
    const struct {
        const char* name;
        bmp_shape shape;
        size_t table;  // bytes of masks and colours after the header
    } cases[] = {
        {"24 bits", {}, 0},
        {"rows from the top", {.height = -2}, 0},
        {"8 bits, full table", {.bits = 8}, 1024},
        {"4 bits, short table, gap before the pixels", {.bits = 4, .colours = 3, .gap = 10}, 12},
        {"32 bits, bit fields (the masks after the header)", {.bits = 32, .compression = 3, .gap = 12}, 12},
        {"V5 header", {.header_size = 124}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = bmp_file(c.shape);
        std::string fault;
        const std::string bitmap = splash_bitmap_of(file, &fault);
        ASSERT_FALSE(bitmap.empty()) << fault;
        const size_t pixels_at = (size_t)(unsigned char)file[10] | (size_t)(unsigned char)file[11] << 8;
        EXPECT_EQ(bitmap.substr(0, c.shape.header_size + c.table), file.substr(14, c.shape.header_size + c.table));
        EXPECT_EQ(bitmap.substr(c.shape.header_size + c.table), file.substr(pixels_at));
    }
}

TEST(SplashImage, RefusedFilesSayWhy)
{
    std::string png = bmp_file({});
    png[0] = '\x89';
    const struct {
        const char* name;
        std::string file;
        const char* fault;
    } cases[] = {
        {"PNG", png, "not a BMP file"},
        {"too short", "BM", "not a BMP file"},
        {"core header", bmp_file({.width = 16, .header_size = 12}), "OS/2"},
        {"RLE", bmp_file({.bits = 8, .compression = 1}), "compressed"},
        {"PNG inside", bmp_file({.compression = 5}), "compressed"},
        {"bit fields at 24 bits", bmp_file({.compression = 3}), "compressed"},
        {"no width", bmp_file({.width = 0}), "each side must be 1 to 4096"},
        {"too high", bmp_file({.height = 5000}), "each side must be 1 to 4096"},
        {"2 bits", bmp_file({.bits = 2}), "a depth of 2 bits"},
        {"no planes", bmp_file({.planes = 0}), "0 colour planes; a BMP has exactly 1"},
        {"two planes", bmp_file({.planes = 2}), "2 colour planes; a BMP has exactly 1"},
        {"table too long", bmp_file({.bits = 1, .colours = 3}), "colour table longer"},
        {"pixels cut", bmp_file({.cut = 1}), "shorter than its header says"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string fault;
        EXPECT_EQ(splash_bitmap_of(c.file, &fault), "");
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
}

}  // namespace
