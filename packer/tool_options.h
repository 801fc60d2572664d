// The command line of voskar-pack, parsed into one plain record.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class tool_command { pack, list, extract, help, version };

struct tool_options {
    tool_command command = tool_command::pack;
    std::string output;            // -o: the executable to write
    std::string main_dll;          // first operand when packing
    std::vector<std::string> dirs; // further operands when packing
    std::string raw_payload;       // --raw-payload: a ready container, linked unchanged
    std::string archive;           // list / extract: the packed executable
    std::string extract_dir;       // extract: where to unpack
    int level;                     // --level
    int threads;                   // --threads
    bool quiet = false;            // --quiet: no progress line
    bool console = false;          // --console: console-subsystem executable
    bool end_app_with_launcher = false;  // --end-app-with-launcher
    bool no_sweep = false;               // --no-sweep
    bool no_session_window = false;      // --no-session-window
    std::optional<std::string> extraction_template;  // --template
    std::optional<std::string> product;              // --product
    std::optional<std::string> product_version;      // --product-version
    std::optional<std::string> file_version;         // --file-version
    std::vector<std::string> icons;                  // --icon, in the order given
    std::string runtime_dir;       // --runtime-dir, "" for the default
    std::string share_dir;         // --share-dir, "" for the default
    std::string cross_prefix;      // --cross-prefix: ignored, with a warning
};

// Parses argv; fails with a usage message (status 2) on an unknown option,
// a missing value or operand, or a value out of range.
tool_options parse_tool_options(int argc, char** argv);

// The text of --help.
extern const char tool_usage_text[];
