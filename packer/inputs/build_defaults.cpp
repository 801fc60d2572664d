#include "packer/inputs/build_defaults.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "packer/host/path_text.h"
#include "packer/host/tool_failure.h"

namespace {

std::string trimmed(const std::string& text)
{
    size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

}  // namespace

std::string read_whole_file(const std::string& path, const char* what)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) fail("cannot read %s '%s': %s", what, path.c_str(), strerror(errno));
    std::string content;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
    bool failed = ferror(file);
    fclose(file);
    if (failed) fail("cannot read %s '%s': %s", what, path.c_str(), strerror(errno));
    return content;
}

namespace {

// Parses the text of defaults.conf (read from path) into defaults; returns
// the fault, without the program name, or "" when the text is sound.
std::string parse_build_defaults(const std::string& text, const std::string& path, build_defaults& defaults)
{
    bool seen_template = false, seen_product_version = false, seen_file_version = false;
    size_t line_number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        ++line_number;
        if (line.empty() || line[0] == '#') continue;
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            return path + ":" + std::to_string(line_number) + ": expected \"key = value\"";
        }
        std::string key = trimmed(line.substr(0, equals));
        std::string value = trimmed(line.substr(equals + 1));
        if (key == "template") {
            defaults.extraction_template = value, seen_template = true;
        } else if (key == "product") {
            defaults.product = value;
        } else if (key == "product_version") {
            defaults.product_version = value, seen_product_version = true;
        } else if (key == "file_version") {
            defaults.file_version = value, seen_file_version = true;
        } else {
            return path + ":" + std::to_string(line_number) + ": unknown key '" + key + "'";
        }
    }
    if (!seen_template || !seen_product_version || !seen_file_version) {
        return path + ": needs the keys template, product_version and file_version";
    }
    return "";
}

}  // namespace

build_defaults read_build_defaults(const std::string& share_dir)
{
    std::string path = joined_path(share_dir, defaults_file_name);
    if (access(path.c_str(), R_OK) != 0) {
        fail("build inputs not found: cannot read '%s': %s (give their directory with --share-dir)", path.c_str(),
             strerror(errno));
    }
    build_defaults defaults;
    std::string fault = parse_build_defaults(read_whole_file(path, "build defaults"), path, defaults);
    if (!fault.empty()) fail("%s", fault.c_str());
    return defaults;
}

std::optional<build_defaults> find_build_defaults(const std::string& share_dir)
{
    std::string path = joined_path(share_dir, defaults_file_name);
    if (access(path.c_str(), R_OK) != 0) return std::nullopt;
    build_defaults defaults;
    if (!parse_build_defaults(read_whole_file(path, "build defaults"), path, defaults).empty()) return std::nullopt;
    return defaults;
}

std::vector<std::string> default_icon_paths(const std::string& share_dir)
{
    std::vector<std::string> paths;
    for (unsigned size : default_icon_sizes) {
        paths.push_back(joined_path(joined_path(share_dir, "icons"), "icon-" + std::to_string(size) + ".png"));
    }
    return paths;
}
