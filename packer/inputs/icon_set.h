// The icon group of a packed executable, as the .ico file that the resource
// compiler turns into one group of icons.
#pragma once

#include <string>
#include <vector>

// Largest icon edge Windows shows, in pixels.
inline constexpr unsigned largest_icon_size = 256;

// Builds an .ico file from PNG images (each square, 1 to 256 pixels, no two
// of one size), smallest first, each stored whole as a PNG icon; or, for a
// single path ending in ".ico", returns that file after a check of its
// icon directory. Fails with one line on an unreadable file, a file that is
// neither, a PNG that is not square or too large, a repeated size, or an
// .ico given with other files.
std::string icon_file_from(const std::vector<std::string>& paths);
