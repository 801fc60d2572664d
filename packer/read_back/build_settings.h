// How a packed executable was built, read back from the image alone: its
// subsystem, every build value in its slots, the version resource and the
// manifest. For `voskar-pack info` and `voskar-pack list --format=json`.
#pragma once

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

#include "packer/image/application_manifest.h"
#include "packer/read_back/payload_inspection.h"

struct build_settings {
    unsigned subsystem = 0;  // the optional header's Subsystem field
    // Every slot of the build values table, in table order: numbers in
    // decimal, texts in UTF-8.
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::string> number_values;  // names of the values that are numbers
    bool has_version = false;
    std::string fixed_file_version;  // "a.b.c.d" of the fixed part
    std::string fixed_product_version;
    std::vector<std::pair<std::string, std::string>> version_strings;  // StringFileInfo, as stored
    bool has_manifest = false;
    declared_manifest manifest;
    std::string fault;  // what could not be read ("" when all of it could)
};

// Reads the settings of the image in bytes[0, size). Never fails: what
// cannot be read is named in fault.
build_settings read_build_settings(const unsigned char* bytes, size_t size);

// "console", "gui", or "subsystem N".
std::string subsystem_name(unsigned subsystem);

// The settings as one JSON object ({"subsystem":...,"build_values":{...},
// "version":{...},"manifest":{...}}), without a line end.
std::string build_settings_json(const build_settings& settings);

// The settings as lines of text, "name: value", grouped by where they come
// from.
std::string build_settings_text(const build_settings& settings);

// The settings of the executable at path (read_build_settings), or fails
// as show_build_settings does.
build_settings read_build_settings_of(const std::string& path);

// The member that `list --format=json` adds for the executable at path:
// ",\"build\":{...}", or "" when it cannot be read as one made by
// voskar-pack (list then reports what it finds itself).
std::string listing_build_member(const std::string& path);

// voskar-pack info: the settings of the executable at path on standard
// output, as text or JSON. Fails with one line when the file cannot be read
// or is no executable made by voskar-pack.
void show_build_settings(const std::string& path, record_listing form);
