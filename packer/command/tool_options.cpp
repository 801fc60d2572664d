#include "packer/command/tool_options.h"

#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "packer/host/host_system.h"
#include "packer/host/tool_failure.h"
#include "packer/image/application_manifest.h"
#include "packer/inputs/build_defaults.h"
#include "packer/payload/payload_writer.h"
#include "rules/template_tokens.h"

namespace {

// Which commands an option belongs to.
enum : unsigned { for_pack = 1, for_list = 2, for_extract = 4, for_info = 8, for_every = 15 };

enum option_id {
    opt_output,
    opt_console,
    opt_end_app_with_launcher,
    opt_no_sweep,
    opt_no_session_window,
    opt_no_progress_window,
    opt_splash,
    opt_cache,
    opt_template,
    opt_product,
    opt_product_version,
    opt_file_version,
    opt_icon,
    opt_level,
    opt_threads,
    opt_window,
    opt_files_from,
    opt_strict,
    opt_runtime_dir,
    opt_share_dir,
    opt_raw_payload,
    opt_no_main_check,
    opt_format,
    opt_verbose,
    opt_quiet,
    opt_help,
    opt_version,
    opt_gui,
    opt_company,
    opt_copyright,
    opt_description,
    opt_original_filename,
    opt_comments,
    opt_manifest,
    opt_utf8_code_page,
    opt_no_utf8_code_page,
    opt_dpi_aware,
    opt_execution_level,
    opt_no_long_paths,
    opt_licenses,
};

struct option_entry {
    option_id id;
    const char* long_name;
    char short_name;         // 0: long form only
    const char* value_name;  // nullptr: takes no value
    unsigned commands;
    const char* help;  // "\n" starts a continuation line
};

// The one table of options: the parser and --help are both made from it.
const option_entry option_table[] = {
    {opt_output, "output", 'o', "FILE", for_pack, "the executable to write (required)"},
    {opt_console, "console", 0, nullptr, for_pack,
     "a console program instead of a GUI program (the\ndefault for a console MAIN.exe)"},
    {opt_gui, "gui", 0, nullptr, for_pack,
     "a GUI program (the default for a main DLL and a\nwindowed MAIN.exe), said on purpose: no hint for\na main DLL "
     "built with VOSKAR_MAIN"},
    {opt_end_app_with_launcher, "end-app-with-launcher", 0, nullptr, for_pack,
     "end the application when the launcher ends,\neven when the launcher is killed"},
    {opt_no_sweep, "no-sweep", 0, nullptr, for_pack,
     "do not remove directories that earlier, dead\nruns left behind"},
    {opt_no_session_window, "no-session-window", 0, nullptr, for_pack,
     "no hidden window that cleans up when the user\nlogs off or shuts down (runs without a console)"},
    {opt_no_progress_window, "no-progress-window", 0, nullptr, for_pack,
     "no window with a progress bar while a GUI\nprogram takes more than half a second to unpack"},
    {opt_splash, "splash", 0, "IMAGE", for_pack,
     "show IMAGE (an uncompressed BMP) while a GUI\nprogram unpacks, instead of the progress window"},
    {opt_cache, "cache", 0, nullptr, for_pack,
     "unpack once into a per-user cache directory and\nrun from there on later starts (default "
     "place\n{CACHE_DIR}\\Voskar\\{PRODUCT}\\{PAYLOAD_ID}; without\n"
     "--product, {PRODUCT}_<digest of OUT's full path>;\nwhen --execution-level asks for elevation,\n"
     "{COMMON_DATA} in place of {CACHE_DIR})"},
    {opt_template, "template", 0, "TEXT", for_pack, "where each run unpacks the application"},
    {opt_product, "product", 0, "NAME", for_pack, "product name (default: OUT without .exe)"},
    {opt_product_version, "product-version", 0, "V", for_pack, "product version string"},
    {opt_file_version, "file-version", 0, "V", for_pack, "file version string"},
    {opt_icon, "icon", 0, "FILE", for_pack,
     "a PNG icon (repeat for several sizes) or one\n.ico file (default: the built-in icon set)"},
    {opt_company, "company", 0, "TEXT", for_pack, "CompanyName of the version resource"},
    {opt_copyright, "copyright", 0, "TEXT", for_pack, "LegalCopyright of the version resource"},
    {opt_description, "description", 0, "TEXT", for_pack,
     "FileDescription of the version resource\n(default: the product name)"},
    {opt_original_filename, "original-filename", 0, "NAME", for_pack,
     "OriginalFilename of the version resource\n(default: OUT's file name)"},
    {opt_comments, "comments", 0, "TEXT", for_pack, "Comments of the version resource"},
    {opt_manifest, "manifest", 0, "FILE", for_pack,
     "the application manifest to use instead of the\none made from the options below (checked as XML)"},
    {opt_utf8_code_page, "utf8-code-page", 0, nullptr, for_pack,
     "UTF-8 as the ANSI code page (the default for a\nmain DLL built with VOSKAR_MAIN)"},
    {opt_no_utf8_code_page, "no-utf8-code-page", 0, nullptr, for_pack, "the system's own ANSI code page"},
    {opt_dpi_aware, "dpi-aware", 0, "MODE", for_pack,
     "DPI awareness: unaware, system, per-monitor or\nper-monitor-v2 (default: none declared)"},
    {opt_execution_level, "execution-level", 0, "LEVEL", for_pack,
     "as-invoker (default), highest-available or\nrequire-administrator"},
    {opt_no_long_paths, "no-long-paths", 0, nullptr, for_pack, "do not declare the program long-path aware"},
    {opt_level, "level", 'l', "N", for_pack,
     "Zstandard compression level, 1 to 22 (default 19;\n9 packs much faster, a little larger)"},
    {opt_threads, "threads", 'j', "N", for_pack,
     "compression worker threads, 1 to 256 (default: one\nper processor); the output does not depend on it"},
    {opt_window, "window", 0, "MIB", for_pack,
     "largest Zstandard window, 1 to 128 MiB, a power of\ntwo (default 4): the memory the decoder holds"},
    {opt_files_from, "files-from", 0, "FILE", for_pack,
     "pack the files FILE lists, one a line, as SOURCE\nor SOURCE=RECORD\\NAME (\"-\": standard input)"},
    {opt_strict, "strict", 0, nullptr, for_pack,
     "refuse, instead of warning about, DLLs that a\npacked DLL imports and nothing provides"},
    {opt_runtime_dir, "runtime-dir", 0, "DIR", for_pack,
     "the runtime kit, the launcher images (default\n../lib/voskar beside this program)"},
    {opt_share_dir, "share-dir", 0, "DIR", for_pack,
     "the build inputs (default ../share/voskar beside\nthis program)"},
    {opt_raw_payload, "raw-payload", 0, "FILE", for_pack,
     "expert use: pack FILE unchanged as the payload\ncontainer instead of packing MAIN.dll and DIRs"},
    {opt_no_main_check, "no-main-check", 0, nullptr, for_pack,
     "expert use: pack MAIN.dll without checking it\n(to test how the launcher meets a bad one)"},
    {opt_format, "format", 0, "FORMAT", for_list | for_info, "text (default), tsv (list only) or json"},
    {opt_verbose, "verbose", 'v', nullptr, for_every, "name each record as it is added"},
    {opt_quiet, "quiet", 'q', nullptr, for_every, "no progress line and no warnings"},
    {opt_help, "help", 'h', nullptr, for_every, "this text"},
    {opt_version, "version", 0, nullptr, for_every, "the version of voskar-pack"},
    {opt_licenses, "licenses", 0, nullptr, for_every,
     "the licence of Voskar Onefile and the notices of\nwhat the launcher carries into every executable"},
};

constexpr size_t option_count = sizeof option_table / sizeof option_table[0];

const char usage_lines[] = "Usage: voskar-pack [pack] [OPTION...] -o OUT.exe MAIN.exe [DIR...]\n"
                           "       voskar-pack [pack] [OPTION...] -o OUT.exe MAIN.dll [DIR...]\n"
                           "       voskar-pack [pack] [OPTION...] -o OUT.exe --raw-payload FILE\n"
                           "       voskar-pack list [--format=FORMAT] APP.exe\n"
                           "       voskar-pack info [--format=FORMAT] APP.exe\n"
                           "       voskar-pack extract APP.exe DIR\n";

const char usage_head[] = "\n"
                          "Packs a Windows application (a main program, either an x86-64 program or\n"
                          "a DLL that exports run_code, and every file below each DIR) into one\n"
                          "self-extracting Windows executable. A program runs unpacked as its own\n"
                          "process; a DLL runs in a second copy of the launcher. The main program\n"
                          "is extracted under its file name; the files of each DIR under\n"
                          "their paths relative to that DIR. The list command shows the records of a\n"
                          "packed executable; info shows how it was packed; extract unpacks the\n"
                          "records into DIR for inspection. Options may come before or after the\n"
                          "command word.\n";

const char usage_tail[] = "\n"
                          "Exit status: 0 on success, 1 when the input is refused or a step fails,\n"
                          "2 for a command line that cannot be understood.\n";

// Lines of the help text end before this column.
constexpr size_t help_text_width = 80;

// The paragraph on template tokens, from the token table, its words wrapped
// to help_text_width.
std::string token_paragraph()
{
    std::vector<std::string> words = {"Template", "tokens", "(case", "does", "not", "matter):"};
    bool per_run_seen = false;
    for (const template_token_entry& entry : template_token_table) {
        if (entry.per_run && !per_run_seen) {
            words.insert(words.end(), {"and", "the", "per-run", "tokens"});
            per_run_seen = true;
        }
        words.push_back(std::string("{") + entry.name + "}");
    }
    words.back() += ".";
    std::string text, line;
    for (const std::string& word : words) {
        if (!line.empty() && line.size() + 1 + word.size() >= help_text_width) {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return text + line + "\n";
}

// What an option's help adds about its default, from defaults.conf: nothing
// when the build inputs could not be read.
std::string default_note(option_id id, const build_defaults* defaults)
{
    if (defaults == nullptr) return "";
    switch (id) {
    case opt_template:
        return "\n(default " + defaults->extraction_template + ")";
    case opt_product_version:
        return " (default " + defaults->product_version + ")";
    case opt_file_version:
        return " (default " + defaults->file_version + ")";
    default:
        return "";
    }
}

const char* command_name(tool_command command)
{
    switch (command) {
    case tool_command::list:
        return "list";
    case tool_command::extract:
        return "extract";
    case tool_command::info:
        return "info";
    default:
        return "pack";
    }
}

unsigned command_bit(tool_command command)
{
    switch (command) {
    case tool_command::list:
        return for_list;
    case tool_command::extract:
        return for_extract;
    case tool_command::info:
        return for_info;
    default:
        return for_pack;
    }
}

// The range check of every numeric option.
int number_in_range(const char* text, const char* option, int lowest, int highest)
{
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < lowest || value > highest) {
        fail_usage("--%s takes a whole number from %d to %d, not '%s'", option, lowest, highest, text);
    }
    return static_cast<int>(value);
}

int processor_count()
{
    return available_processors();
}

// A first operand that is no command word but looks like one (no dot, no
// slash, no such file) is a mistyped command rather than a main DLL.
bool looks_like_command_word(const std::string& word)
{
    struct stat info;
    return !word.empty() && word.find_first_of("./") == std::string::npos && stat(word.c_str(), &info) != 0;
}

// The checks of the values that must be one of a few words or numbers: the
// value to store, or the usage report.
const char* checked_dpi_mode(const char* value)
{
    dpi_mode mode;
    if (!dpi_mode_named(value, &mode)) {
        fail_usage("--dpi-aware takes unaware, system, per-monitor or per-monitor-v2, not '%s'", value);
    }
    return value;
}

std::string checked_execution_level(const char* value)
{
    std::string level = execution_level_named(value);
    if (level.empty()) {
        fail_usage("--execution-level takes as-invoker, highest-available or require-administrator, not '%s'", value);
    }
    return level;
}

int checked_window_mib(const char* value, const char* option)
{
    const int mib = number_in_range(value, option, 1, largest_window_mib);
    if ((mib & (mib - 1)) != 0) {
        fail_usage("--window takes a power of two (1, 2, 4 ... %d), not '%s'", largest_window_mib, value);
    }
    return mib;
}

record_listing checked_format(const char* value)
{
    if (strcmp(value, "text") == 0) return record_listing::text;
    if (strcmp(value, "tsv") == 0) return record_listing::tsv;
    if (strcmp(value, "json") == 0) return record_listing::json;
    fail_usage("--format takes text, tsv or json, not '%s'", value);
}

// Stores one option's value (or its flag); the value's check is the usage
// report of its option.
void store_option(tool_options* options, const option_entry& entry, const char* value)
{
    switch (entry.id) {
    case opt_output:
        options->output = value;
        break;
    case opt_console:
        options->console = true;
        break;
    case opt_gui:
        options->gui = true;
        break;
    case opt_company:
        options->company = value;
        break;
    case opt_copyright:
        options->copyright = value;
        break;
    case opt_description:
        options->description = value;
        break;
    case opt_original_filename:
        options->original_filename = value;
        break;
    case opt_comments:
        options->comments = value;
        break;
    case opt_manifest:
        options->manifest_file = value;
        break;
    case opt_utf8_code_page:
        options->utf8_code_page = true;
        break;
    case opt_no_utf8_code_page:
        options->utf8_code_page = false;
        break;
    case opt_dpi_aware:
        options->dpi_aware = checked_dpi_mode(value);
        break;
    case opt_execution_level:
        options->execution_level = checked_execution_level(value);
        break;
    case opt_no_long_paths:
        options->no_long_paths = true;
        break;
    case opt_licenses:
        options->command = tool_command::licenses;
        break;
    case opt_end_app_with_launcher:
        options->end_app_with_launcher = true;
        break;
    case opt_no_sweep:
        options->no_sweep = true;
        break;
    case opt_no_session_window:
        options->no_session_window = true;
        break;
    case opt_no_progress_window:
        options->no_progress_window = true;
        break;
    case opt_splash:
        options->splash = value;
        break;
    case opt_cache:
        options->cache = true;
        break;
    case opt_template:
        options->extraction_template = value;
        break;
    case opt_product:
        options->product = value;
        break;
    case opt_product_version:
        options->product_version = value;
        break;
    case opt_file_version:
        options->file_version = value;
        break;
    case opt_icon:
        options->icons.push_back(value);
        break;
    case opt_level:
        options->level = number_in_range(value, entry.long_name, lowest_compression_level, highest_compression_level);
        break;
    case opt_threads:
        options->threads = number_in_range(value, entry.long_name, 1, 256);
        break;
    case opt_window:
        options->window_mib = checked_window_mib(value, entry.long_name);
        break;
    case opt_files_from:
        options->file_lists.push_back(value);
        break;
    case opt_strict:
        options->strict = true;
        break;
    case opt_runtime_dir:
        options->runtime_dir = value;
        break;
    case opt_share_dir:
        options->share_dir = value;
        break;
    case opt_raw_payload:
        options->raw_payload = value;
        break;
    case opt_no_main_check:
        options->check_main = false;
        break;
    case opt_format:
        options->format = checked_format(value);
        break;
    case opt_verbose:
        options->verbose = true;
        break;
    case opt_quiet:
        options->quiet = true;
        break;
    case opt_help:
        options->command = tool_command::help;
        break;
    case opt_version:
        options->command = tool_command::version;
        break;
    }
}

// getopt_long's tables, made from option_table: an option's code is
// first_table_code plus its index there.
struct getopt_tables {
    std::vector<option> long_options;
    std::string short_options;
};

constexpr int first_table_code = 256;

getopt_tables build_getopt_tables()
{
    getopt_tables tables;
    // '-': operands come back in order as code 1, whatever POSIXLY_CORRECT
    // says, so options may follow them; ':' reports a missing value apart.
    tables.short_options = "-:";
    for (size_t i = 0; i < option_count; ++i) {
        const option_entry& entry = option_table[i];
        tables.long_options.push_back({entry.long_name, entry.value_name != nullptr ? required_argument : no_argument,
                                       nullptr, first_table_code + static_cast<int>(i)});
        if (entry.short_name != 0) {
            tables.short_options += entry.short_name;
            if (entry.value_name != nullptr) tables.short_options += ':';
        }
    }
    tables.long_options.push_back({nullptr, 0, nullptr, 0});
    return tables;
}

// What a scan of the command line found besides the values it stored.
struct scanned_line {
    std::vector<std::string> operands;  // in order, those after "--" last
    std::vector<size_t> given;          // indices of the options seen, to check them against the command
    bool help = false;
    bool version = false;
    bool licenses = false;
};

// The index into option_table of what getopt_long returned for an option,
// or the usage report of an unknown option or a missing or unwanted value.
size_t option_index(int found, char** argv)
{
    if (found == '?') {
        if (optopt >= first_table_code) {
            fail_usage("option '--%s' takes no value", option_table[optopt - first_table_code].long_name);
        }
        if (optopt > 0) fail_usage("unknown option '-%c'", optopt);
        fail_usage("unknown option '%s'", argv[optind - 1]);
    }
    if (found == ':') {
        if (optopt >= first_table_code) {
            fail_usage("option '--%s' needs a value", option_table[optopt - first_table_code].long_name);
        }
        fail_usage("option '-%c' needs a value", optopt);
    }
    if (found >= first_table_code) return static_cast<size_t>(found - first_table_code);
    size_t index = 0;
    while (index < option_count && option_table[index].short_name != found) ++index;
    return index;
}

// One pass of getopt_long over argv: stores each option's value in options
// (help, version and licenses only noted) and collects the operands.
scanned_line scan_arguments(int argc, char** argv, tool_options* options)
{
    const getopt_tables tables = build_getopt_tables();
    scanned_line line;
    opterr = 0;
    optind = 0;  // full re-initialisation, should the parser run twice in one process
    for (;;) {
        const int found = getopt_long(argc, argv, tables.short_options.c_str(), tables.long_options.data(), nullptr);
        if (found == -1) break;
        if (found == 1) {
            line.operands.push_back(optarg);
            continue;
        }
        const size_t index = option_index(found, argv);
        const option_entry& entry = option_table[index];
        if (entry.id == opt_help) {
            line.help = true;
        } else if (entry.id == opt_version) {
            line.version = true;
        } else if (entry.id == opt_licenses) {
            line.licenses = true;
        } else {
            store_option(options, entry, optarg);
        }
        line.given.push_back(index);
    }
    line.operands.insert(line.operands.end(), argv + optind, argv + argc);  // those after "--"
    return line;
}

// A first operand that is a command word chooses the command and is taken
// off the operands; without one the command stays pack.
void choose_command(tool_options* options, std::vector<std::string>* operands)
{
    if (operands->empty()) return;
    const std::string& word = (*operands)[0];
    if (word == "pack") {
        options->command = tool_command::pack;
    } else if (word == "list") {
        options->command = tool_command::list;
    } else if (word == "extract") {
        options->command = tool_command::extract;
    } else if (word == "info") {
        options->command = tool_command::info;
    } else if (looks_like_command_word(word)) {
        fail_usage("unknown command '%s'; the commands are pack, list, info and extract", word.c_str());
    } else {
        return;
    }
    operands->erase(operands->begin());
}

// The usage report of the first option given that the command does not take.
void check_options_belong(const std::vector<size_t>& given, tool_command command)
{
    for (size_t index : given) {
        const option_entry& entry = option_table[index];
        if ((entry.commands & command_bit(command)) == 0) {
            fail_usage("option '--%s' does not belong to the %s command", entry.long_name, command_name(command));
        }
    }
}

// The operands the command takes, into options, and the checks of options
// that exclude each other.
void take_operands(tool_options* options, const std::vector<std::string>& operands)
{
    if (options->command == tool_command::list) {
        if (operands.size() != 1) fail_usage("list takes one packed executable");
        options->archive = operands[0];
        return;
    }
    if (options->command == tool_command::info) {
        if (operands.size() != 1) fail_usage("info takes one packed executable");
        if (options->format == record_listing::tsv) fail_usage("info shows text or json, not tsv");
        options->archive = operands[0];
        return;
    }
    if (options->command == tool_command::extract) {
        if (operands.size() != 2) fail_usage("extract takes a packed executable and a directory");
        options->archive = operands[0];
        options->extract_dir = operands[1];
        return;
    }
    if (options->output.empty()) fail_usage("no output file: give -o OUT.exe");
    if (!options->splash.empty() && options->console) {
        fail_usage("--splash needs a GUI program: a console program shows no window while it unpacks");
    }
    if (!options->splash.empty() && options->no_progress_window) {
        fail_usage("--splash and --no-progress-window exclude each other");
    }
    if (options->console && options->gui) fail_usage("--console and --gui exclude each other");
    if (!options->manifest_file.empty() && (options->utf8_code_page || !options->dpi_aware.empty() ||
                                            !options->execution_level.empty() || options->no_long_paths)) {
        fail_usage("--manifest gives the whole manifest: declare the code page, DPI awareness, execution level "
                   "and long paths in it instead of by options");
    }
    if (!options->raw_payload.empty()) {
        if (!operands.empty() || !options->file_lists.empty()) {
            fail_usage("--raw-payload takes the place of MAIN.dll, DIR and --files-from");
        }
        return;
    }
    if (operands.empty()) fail_usage("no main program DLL given");
    options->main_dll = operands[0];
    options->dirs.assign(operands.begin() + 1, operands.end());
}

}  // namespace

std::string tool_usage_text(const build_defaults* defaults)
{
    struct section {
        unsigned commands;
        const char* title;
    };
    const section sections[] = {{for_pack, "Options of pack:"},
                                {for_list | for_info, "Options of list and info:"},
                                {for_every, "Options of every command:"}};
    std::string text = std::string(usage_lines) + usage_head;
    for (const section& part : sections) {
        text += "\n";
        text += part.title;
        text += "\n";
        for (const option_entry& entry : option_table) {
            if (entry.commands != part.commands) continue;
            std::string left = "  ";
            left += entry.short_name ? std::string("-") + entry.short_name + ", " : std::string("    ");
            left += "--";
            left += entry.long_name;
            if (entry.value_name) {
                left += entry.short_name ? " " : "=";
                left += entry.value_name;
            }
            // A name too long for its column gets a line of its own.
            const size_t column = 29;
            if (left.size() >= column) {
                text += left + "\n";
                left.clear();
            }
            left.resize(column, ' ');
            const std::string help = entry.help + default_note(entry.id, defaults);
            for (const char* line = help.c_str(); *line;) {
                const char* end = strchr(line, '\n');
                size_t length = end ? static_cast<size_t>(end - line) : strlen(line);
                text += left;
                text.append(line, length);
                text += "\n";
                left.assign(column, ' ');
                line += length + (end ? 1 : 0);
            }
        }
    }
    return text + "\n" + token_paragraph() + usage_tail;
}

tool_options parse_tool_options(int argc, char** argv)
{
    // No arguments at all: someone trying the program. The usage lines, as
    // GNU tools answer a call that names nothing to work on, on standard
    // error with the status of a command line that cannot be understood.
    if (argc <= 1) {
        fputs(usage_lines, stderr);
        fputs("Try 'voskar-pack --help' for the options.\n", stderr);
        exit(usage_exit_status);
    }
    tool_options options;
    options.level = default_compression_level;
    options.threads = processor_count();
    options.window_mib = default_window_mib;

    scanned_line line = scan_arguments(argc, argv, &options);
    if (line.help) {
        options.command = tool_command::help;
        return options;
    }
    if (line.version) {
        options.command = tool_command::version;
        return options;
    }
    if (line.licenses) {
        options.command = tool_command::licenses;
        return options;
    }
    choose_command(&options, &line.operands);
    check_options_belong(line.given, options.command);
    take_operands(&options, line.operands);
    return options;
}
