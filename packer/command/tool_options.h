// The command line of voskar-pack, parsed into one plain record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "packer/inputs/build_defaults.h"
#include "packer/read_back/payload_inspection.h"

enum class tool_command { pack, list, extract, info, help, version, licenses };

struct tool_options {
    tool_command command = tool_command::pack;
    std::string output;                              // -o: the executable to write
    std::string main_dll;                            // first operand when packing
    std::vector<std::string> dirs;                   // further operands when packing
    std::vector<std::string> file_lists;             // --files-from, in the order given ("-": standard input)
    std::string raw_payload;                         // --raw-payload: a ready container, linked unchanged
    std::string archive;                             // list / extract: the packed executable
    std::string extract_dir;                         // extract: where to unpack
    record_listing format = record_listing::text;    // list --format
    int level;                                       // --level
    int threads;                                     // --threads
    int window_mib;                                  // --window
    bool quiet = false;                              // --quiet: no progress line, no warnings
    bool verbose = false;                            // --verbose: each record as it is added
    bool console = false;                            // --console: console-subsystem executable
    bool gui = false;                                // --gui: the default, said explicitly
    bool end_app_with_launcher = false;              // --end-app-with-launcher
    bool no_sweep = false;                           // --no-sweep
    bool cache = false;                              // --cache
    bool no_session_window = false;                  // --no-session-window
    bool no_progress_window = false;                 // --no-progress-window
    std::string splash;                              // --splash: a BMP shown while unpacking, "" for none
    bool strict = false;                             // --strict: missing DLLs refuse instead of warn
    bool check_main = true;                          // --no-main-check clears it (tests of the launcher's refusals)
    std::optional<std::string> extraction_template;  // --template
    std::optional<std::string> product;              // --product
    std::optional<std::string> product_version;      // --product-version
    std::optional<std::string> file_version;         // --file-version
    std::vector<std::string> icons;                  // --icon, in the order given
    std::optional<std::string> company;              // --company
    std::optional<std::string> copyright;            // --copyright
    std::optional<std::string> description;          // --description
    std::optional<std::string> original_filename;    // --original-filename
    std::optional<std::string> comments;             // --comments
    std::string manifest_file;                       // --manifest: the user's own manifest
    std::optional<bool> utf8_code_page;              // --utf8-code-page / --no-utf8-code-page
    std::string dpi_aware;                           // --dpi-aware MODE, "" when not given
    std::string execution_level;                     // --execution-level, in the manifest's spelling
    bool no_long_paths = false;                      // --no-long-paths
    std::string runtime_dir;                         // --runtime-dir, "" for the default
    std::string share_dir;                           // --share-dir, "" for the default
};

// Parses argv by the GNU conventions (clustered short options, attached
// values, --name=value, options anywhere before "--"). The first operand
// may be a command word (pack, list, extract); without one the command is
// pack. Fails with a usage message (status 2) on an unknown option or
// command, an option of another command, a missing value or operand, or a
// value out of range.
tool_options parse_tool_options(int argc, char** argv);

// The text of --help, made from the same table as the parser and from the
// token table; the defaults it names come from defaults (none when null).
std::string tool_usage_text(const build_defaults* defaults);
