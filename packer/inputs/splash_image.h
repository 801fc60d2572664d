// The picture of --splash: a Windows bitmap file, checked and turned into
// the bitmap resource that the launcher draws while it unpacks.
#pragma once

#include <string>

// The largest picture accepted, in pixels each way: more than any screen
// shows, small enough that a typo in a header cannot ask for gigabytes.
constexpr int largest_splash_side = 4096;

// The packed device-independent bitmap (header, colour table, pixels, as an
// RT_BITMAP resource holds it) of the BMP file bytes, or "" with *fault set
// to what makes it unusable: not a BMP, a core (OS/2) header, compression
// other than none or bit fields, a depth other than 1, 4, 8, 16, 24 or 32
// bits, a side of 0 or above largest_splash_side, or pixels the file does
// not hold.
std::string splash_bitmap_of(const std::string& file, std::string* fault);

// The same for the file at path; fails with one line naming it.
std::string read_splash_bitmap(const std::string& path);
