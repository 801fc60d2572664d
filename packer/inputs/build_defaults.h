// The build inputs that voskar-pack reads from its share directory
// (installed from build/): default strings and the icon set.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Files of the share directory.
inline constexpr char defaults_file_name[] = "defaults.conf";
// The default icon set: icons/icon-<size>.png for each of these sizes.
inline constexpr unsigned default_icon_sizes[] = {16, 24, 32, 48, 64, 256};

// Values of defaults.conf, UTF-8 as written there.
struct build_defaults {
    std::string extraction_template;
    std::string product;  // "" means: the output name without ".exe"
    std::string product_version;
    std::string file_version;
};

// Reads share_dir/defaults.conf: "key = value" lines, "#" comments, blank
// lines. Fails with one line on a missing file, a line without "=", an
// unknown key or a missing template or version key.
build_defaults read_build_defaults(const std::string& share_dir);

// As read_build_defaults, for text that only shows the defaults (--help):
// nothing, instead of a failure, when the file is missing or malformed.
std::optional<build_defaults> find_build_defaults(const std::string& share_dir);

// Paths of the default icon set in share_dir; fails when one is missing.
std::vector<std::string> default_icon_paths(const std::string& share_dir);

// Reads a whole file; fails with one line naming what (e.g. "manifest").
std::string read_whole_file(const std::string& path, const char* what);
