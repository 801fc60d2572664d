// What the display shows, read back through the screen's device context
// (under Wine: the X server's pixels), and written out as a PNG file for
// people to look at.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

struct screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows from the top

    uint32_t at(int x, int y) const
    {
        return pixels[static_cast<size_t>(y) * width + x];
    }
};

// The whole screen; throws std::runtime_error when it cannot be read.
screenshot capture_screen();

// How many pixels of area (screen coordinates, clipped to the shot) satisfy keep.
template <typename predicate>
size_t count_pixels(const screenshot& shot, RECT area, predicate keep)
{
    size_t count = 0;
    for (LONG y = area.top < 0 ? 0 : area.top; y < area.bottom && y < shot.height; ++y) {
        for (LONG x = area.left < 0 ? 0 : area.left; x < area.right && x < shot.width; ++x) {
            if (keep(shot.at(x, y))) ++count;
        }
    }
    return count;
}

// An RGB PNG of the shot (stored, not compressed); throws on a write failure.
void write_png(const screenshot& shot, const std::wstring& path);
