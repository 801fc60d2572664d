#include "packer/tool_options.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "packer/host_system.h"
#include "packer/payload_writer.h"
#include "packer/tool_failure.h"

const char tool_usage_text[] =
    "Usage: voskar-pack [OPTION...] -o OUT.exe MAIN.dll [DIR...]\n"
    "       voskar-pack [OPTION...] -o OUT.exe --raw-payload FILE\n"
    "       voskar-pack list APP.exe\n"
    "       voskar-pack extract APP.exe DIR\n"
    "\n"
    "Packs a Windows application (a main program DLL that exports run_code, and\n"
    "every file below each DIR) into one self-extracting Windows executable.\n"
    "MAIN.dll is extracted under its file name; the files of each DIR under\n"
    "their paths relative to that DIR. The list command shows the records of a\n"
    "packed executable; extract unpacks them into DIR for inspection.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE          the executable to write (required)\n"
    "      --console              a console program instead of a GUI program\n"
    "      --end-app-with-launcher  end the application when the launcher ends,\n"
    "                             even when the launcher is killed\n"
    "      --no-sweep             do not remove directories that earlier, dead\n"
    "                             runs left behind\n"
    "      --no-session-window    no hidden window that cleans up when the user\n"
    "                             logs off or shuts down (runs without a console)\n"
    "      --template TEXT        where each run unpacks the application\n"
    "                             (default {TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM})\n"
    "      --product NAME         product name (default: OUT without .exe)\n"
    "      --product-version V    product version string (default 1.0.0.0)\n"
    "      --file-version V       file version string (default 1.0.0.0)\n"
    "      --icon FILE            a PNG icon (repeat for several sizes) or one\n"
    "                             .ico file (default: the built-in icon set)\n"
    "  -l, --level N              Zstandard compression level, 1 to 22 (default 19;\n"
    "                             9 packs much faster, a little larger)\n"
    "  -j, --threads N            compression worker threads (default: one per\n"
    "                             processor); the output does not depend on it\n"
    "  -q, --quiet                no progress line\n"
    "      --runtime-dir DIR      the runtime kit, the launcher images (default\n"
    "                             ../lib/voskar beside this program)\n"
    "      --share-dir DIR        the build inputs (default ../share/voskar beside\n"
    "                             this program)\n"
    "      --cross-prefix P       ignored, with a warning: packing runs no other\n"
    "                             program (goes away in a later release)\n"
    "      --raw-payload FILE     expert use: pack FILE unchanged as the payload\n"
    "                             container instead of packing MAIN.dll and DIRs\n"
    "  -h, --help                 this text\n"
    "      --version              the version of voskar-pack\n"
    "\n"
    "Template tokens (case does not matter): {TEMP} {HOME} {CACHE_DIR} {PROGRAM}\n"
    "{PROGRAM_BASE} {PROGRAM_DIR} {PRODUCT} {VERSION} {FILE_VERSION}\n"
    "{PRODUCT_VERSION} and the per-run tokens {PID} {TIME} {TIME_US} {RANDOM}.\n";

namespace {

// Matches "--name VALUE", "--name=VALUE" and, with a short form, "-x VALUE".
// On a match stores the value and advances *index past what it used.
bool take_value(int argc, char** argv, int* index, const char* long_name, const char* short_name,
                std::string* value)
{
    const char* argument = argv[*index];
    size_t length = strlen(long_name);
    if (strncmp(argument, long_name, length) == 0 && argument[length] == '=') {
        *value = argument + length + 1;
        ++*index;
        return true;
    }
    if (strcmp(argument, long_name) != 0 && !(short_name && strcmp(argument, short_name) == 0))
        return false;
    if (*index + 1 >= argc)
        fail_usage("option %s needs a value", argument);
    *value = argv[*index + 1];
    *index += 2;
    return true;
}

int number_in_range(const std::string& text, const char* option, int lowest, int highest)
{
    char* end = nullptr;
    long value = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < lowest || value > highest)
        fail_usage("%s takes a whole number from %d to %d, not '%s'", option, lowest, highest, text.c_str());
    return (int)value;
}

int processor_count()
{
    return available_processors();
}

}  // namespace

tool_options parse_tool_options(int argc, char** argv)
{
    tool_options options;
    options.level = default_compression_level;
    options.threads = processor_count();
    std::vector<std::string> operands;
    int index = 1;
    if (argc > 1 && strcmp(argv[1], "list") == 0) {
        options.command = tool_command::list;
        index = 2;
    } else if (argc > 1 && strcmp(argv[1], "extract") == 0) {
        options.command = tool_command::extract;
        index = 2;
    }
    bool operands_only = false;
    while (index < argc) {
        const char* argument = argv[index];
        std::string value;
        if (operands_only || argument[0] != '-' || strcmp(argument, "-") == 0) {
            operands.push_back(argument);
            ++index;
        } else if (strcmp(argument, "--") == 0) {
            operands_only = true;
            ++index;
        } else if (strcmp(argument, "-h") == 0 || strcmp(argument, "--help") == 0) {
            options.command = tool_command::help;
            return options;
        } else if (strcmp(argument, "--version") == 0) {
            options.command = tool_command::version;
            return options;
        } else if (strcmp(argument, "-q") == 0 || strcmp(argument, "--quiet") == 0) {
            options.quiet = true;
            ++index;
        } else if (strcmp(argument, "--console") == 0) {
            options.console = true;
            ++index;
        } else if (strcmp(argument, "--end-app-with-launcher") == 0) {
            options.end_app_with_launcher = true;
            ++index;
        } else if (strcmp(argument, "--no-sweep") == 0) {
            options.no_sweep = true;
            ++index;
        } else if (strcmp(argument, "--no-session-window") == 0) {
            options.no_session_window = true;
            ++index;
        } else if (take_value(argc, argv, &index, "--template", nullptr, &value)) {
            options.extraction_template = value;
        } else if (take_value(argc, argv, &index, "--product", nullptr, &value)) {
            options.product = value;
        } else if (take_value(argc, argv, &index, "--product-version", nullptr, &value)) {
            options.product_version = value;
        } else if (take_value(argc, argv, &index, "--file-version", nullptr, &value)) {
            options.file_version = value;
        } else if (take_value(argc, argv, &index, "--icon", nullptr, &value)) {
            options.icons.push_back(value);
        } else if (take_value(argc, argv, &index, "--share-dir", nullptr, &value)) {
            options.share_dir = value;
        } else if (take_value(argc, argv, &index, "--output", "-o", &value)) {
            options.output = value;
        } else if (take_value(argc, argv, &index, "--level", "-l", &value)) {
            options.level = number_in_range(value, "--level", lowest_compression_level, highest_compression_level);
        } else if (take_value(argc, argv, &index, "--threads", "-j", &value)) {
            options.threads = number_in_range(value, "--threads", 1, 256);
        } else if (take_value(argc, argv, &index, "--runtime-dir", nullptr, &value)) {
            options.runtime_dir = value;
        } else if (take_value(argc, argv, &index, "--cross-prefix", nullptr, &value)) {
            options.cross_prefix = value;
        } else if (take_value(argc, argv, &index, "--raw-payload", nullptr, &value)) {
            options.raw_payload = value;
        } else {
            fail_usage("unknown option '%s'", argument);
        }
    }

    if (options.command == tool_command::list) {
        if (operands.size() != 1)
            fail_usage("list takes one packed executable");
        options.archive = operands[0];
        return options;
    }
    if (options.command == tool_command::extract) {
        if (operands.size() != 2)
            fail_usage("extract takes a packed executable and a directory");
        options.archive = operands[0];
        options.extract_dir = operands[1];
        return options;
    }
    if (options.output.empty())
        fail_usage("no output file: give -o OUT.exe");
    if (!options.raw_payload.empty()) {
        if (!operands.empty())
            fail_usage("--raw-payload takes the place of MAIN.dll and DIR");
        return options;
    }
    if (operands.empty())
        fail_usage("no main program DLL given");
    options.main_dll = operands[0];
    options.dirs.assign(operands.begin() + 1, operands.end());
    return options;
}
