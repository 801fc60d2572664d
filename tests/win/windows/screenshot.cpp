/*
 * Copies the display into memory through GDI and encodes such a shot as a PNG without a
 * compression library. The capture yields top-down rows of 0x00RRGGBB values, the order in which
 * the encoder walks them. The encoder first builds the raw rows, then wraps them in a zlib stream,
 * and finally puts that into checksummed chunks of one string, which is written out in a single
 * call.
 */
#include "tests/win/windows/screenshot.h"

#include <stdexcept>

#include "tests/win/support/test_files.h"

screenshot capture_screen()
{
    screenshot shot;
    shot.width = GetSystemMetrics(SM_CXSCREEN);
    shot.height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    if (screen == nullptr || shot.width <= 0 || shot.height <= 0) throw std::runtime_error("no screen to read");
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = shot.width;
    info.bmiHeader.biHeight = -shot.height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(screen);
    bool read = bitmap != nullptr && memory != nullptr;
    if (read) {
        HGDIOBJ before = SelectObject(memory, bitmap);
        read = BitBlt(memory, 0, 0, shot.width, shot.height, screen, 0, 0, SRCCOPY | CAPTUREBLT) != 0;
        // GDI may batch drawing calls, so the blit must be flushed before the bitmap's memory is
        // read directly.
        GdiFlush();
        const auto* source = static_cast<const uint32_t*>(bits);
        shot.pixels.assign(source, source + static_cast<size_t>(shot.width) * shot.height);
        // The high byte of a 32-bit BI_RGB pixel carries no colour; clearing it lets callers
        // compare with plain 0x00RRGGBB values.
        for (uint32_t& pixel : shot.pixels) pixel &= 0xFFFFFF;
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(memory, before);
    }
    if (memory != nullptr) DeleteDC(memory);
    if (bitmap != nullptr) DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
    if (!read) throw std::runtime_error("the screen could not be read");
    return shot;
}

namespace {

uint32_t crc32_of(const std::string& bytes, size_t from)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        // The subtraction gives a mask of all ones when the low bit is set and zero otherwise, so
        // the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void put_big_endian(std::string& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(value >> shift));
}

void put_chunk(std::string& png, const char* type, const std::string& data)
{
    put_big_endian(png, static_cast<uint32_t>(data.size()));
    // Taken after the length is written, because the CRC covers the type and data only.
    const size_t start = png.size();
    png += type;
    png += data;
    put_big_endian(png, crc32_of(png, start));
}

}  // namespace

void write_png(const screenshot& shot, const std::wstring& path)
{
    std::string rows;
    for (int y = 0; y < shot.height; ++y) {
        rows.push_back('\0');  // no filter
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t pixel = shot.at(x, y);
            rows.push_back(static_cast<char>(pixel >> 16));
            rows.push_back(static_cast<char>(pixel >> 8));
            rows.push_back(static_cast<char>(pixel));
        }
    }
    // A zlib stream of stored blocks, then its Adler-32.
    std::string zlib = {'\x78', '\x01'};
    // A stored block's length has 16 bits: 70000 bytes become a block of 65535 with flag 0 and a
    // last one of 4465 with flag 1. Empty rows still get one final, empty block.
    for (size_t at = 0; at < rows.size() || at == 0; at += 65535) {
        const size_t size = rows.size() - at < 65535 ? rows.size() - at : 65535;
        zlib.push_back(at + size >= rows.size() ? '\x01' : '\x00');
        zlib.push_back(static_cast<char>(size));
        zlib.push_back(static_cast<char>(size >> 8));
        zlib.push_back(static_cast<char>(~size));
        zlib.push_back(static_cast<char>(~size >> 8));
        zlib.append(rows, at, size);
        if (size == 0) break;
    }
    uint32_t a = 1, b = 0;
    for (unsigned char c : rows) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put_big_endian(zlib, b << 16 | a);

    std::string header;
    put_big_endian(header, static_cast<uint32_t>(shot.width));
    put_big_endian(header, static_cast<uint32_t>(shot.height));
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", zlib);
    put_chunk(png, "IEND", "");
    write_file_bytes(path, png);
}
