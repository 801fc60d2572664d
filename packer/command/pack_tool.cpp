#include "packer/command/pack_tool.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "packer/command/licence_texts.h"
#include "packer/command/tool_options.h"
#include "packer/host/host_system.h"
#include "packer/host/path_text.h"
#include "packer/host/progress_line.h"
#include "packer/host/tool_failure.h"
#include "packer/image/application_manifest.h"
#include "packer/image/executable_writer.h"
#include "packer/image/resource_section.h"
#include "packer/inputs/build_defaults.h"
#include "packer/inputs/dll_check.h"
#include "packer/inputs/file_list.h"
#include "packer/inputs/icon_set.h"
#include "packer/inputs/pe_reader.h"
#include "packer/inputs/program_resources.h"
#include "packer/inputs/record_collection.h"
#include "packer/inputs/splash_image.h"
#include "packer/inputs/template_check.h"
#include "packer/payload/payload_manifest.h"
#include "packer/payload/payload_writer.h"
#include "packer/read_back/build_settings.h"
#include "packer/read_back/packed_build_values.h"
#include "packer/read_back/payload_inspection.h"
#include "packer/text/utf16_text.h"
#include "packer/text/windows_names.h"
#include "rules/content_digest.h"
#include "rules/run_directory_pattern.h"

#ifndef VOSKAR_VERSION
#define VOSKAR_VERSION "0.0.0"
#endif

namespace {

// <this program's directory>/../<first>/<second>, where an installed tool
// finds its kit and share files.
std::string beside_own_directory(const char* first, const char* second)
{
    return joined_path(joined_path(joined_path(own_program_directory(), ".."), first), second);
}

// The build inputs: --share-dir, else ../share/voskar beside this program.
std::string share_directory(const tool_options& options)
{
    return options.share_dir.empty() ? beside_own_directory("share", "voskar") : options.share_dir;
}

// Every path the command line names, in the system's own separators, so
// that messages show them as the system writes paths.
tool_options with_native_paths(tool_options options)
{
    for (std::string* path :
         {&options.output, &options.main_dll, &options.raw_payload, &options.archive, &options.extract_dir,
          &options.runtime_dir, &options.share_dir, &options.splash, &options.manifest_file}) {
        *path = native_path(*path);
    }
    for (std::vector<std::string>* paths : {&options.dirs, &options.file_lists, &options.icons}) {
        for (std::string& path : *paths) path = native_path(path);
    }
    return options;
}

// A fresh directory beside the output, so that the finished executable is
// renamed into place within one file system.
std::string make_work_directory(const std::string& output)
{
    std::string dir =
        make_unique_directory(joined_path(directory_of(output), "." + file_name_of(output) + ".voskar-"));
    remember_temporary(dir);
    return dir;
}

// The size of the raw payload at path, a regular file. The writer reads it
// in place, once, and fails when the size has changed by then.
uint64_t check_raw_payload(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) fail("cannot read raw payload '%s': %s", path.c_str(), strerror(errno));
    if (!S_ISREG(info.st_mode)) fail("raw payload '%s' is not a regular file", path.c_str());
    if (access(path.c_str(), R_OK) != 0) fail("cannot read raw payload '%s': %s", path.c_str(), strerror(errno));
    return static_cast<uint64_t>(info.st_size);
}

void check_output(const std::string& output)
{
    struct stat info;
    if (stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) fail("output '%s' is a directory", output.c_str());
    std::string directory = directory_of(output);
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        fail("cannot write '%s': its directory '%s' does not exist", output.c_str(), directory.c_str());
    }
}

// Only a hint, once the executable is written: it may be renamed before it
// reaches Windows.
void hint_at_exe_suffix(const std::string& output)
{
    std::string name = file_name_of(output);
    if (without_exe_suffix(name) == name) {
        warn("output '%s' does not end in .exe: Explorer and the command prompt do not run it as a program "
             "under that name (name it %s.exe, or rename it before it is run)",
             output.c_str(), name.c_str());
    }
}

// A cache directory holds the launcher's stamp at its top beside the
// records; no record may take its name, nor a directory of that name.
void check_cache_record_names(const std::vector<pack_record>& records)
{
    for (const pack_record& record : records) {
        std::u16string lower = record.name.substr(0, record.name.find(u'\\'));
        for (char16_t& unit : lower) {
            if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
        }
        if (lower == u"" VOSKAR_CACHE_STAMP_NAME) {
            fail("'%s' cannot be packed with --cache: the launcher keeps a file of that name in the cache directory",
                 utf16_to_utf8(lower).c_str());
        }
    }
}

std::u16string checked_utf16(const std::string& text, const char* what)
{
    std::u16string wide;
    if (!utf8_to_utf16(text, &wide)) fail("%s '%s' is not valid UTF-8", what, text.c_str());
    return wide;
}

// Options first, then the build defaults; the product is named after the
// executable, without ".exe", unless one of them names it.
// Where a --cache build unpacks unless --template says otherwise: one
// directory per product and per payload, below the local application data.
constexpr char default_cache_template[] = "{CACHE_DIR}\\Voskar\\{PRODUCT}\\{PAYLOAD_ID}";
// A build that asks for elevation keeps its cache where only the system and
// the administrators can write (the start that makes the directories sets
// their access list): an elevated start runs from no other.
constexpr char elevated_cache_template[] = "{COMMON_DATA}\\Voskar\\{PRODUCT}\\{PAYLOAD_ID}";

// Whether the build asks Windows for an administrator's token: by option, or
// in the user's manifest.
bool asks_for_elevation(const tool_options& options)
{
    std::string level = options.execution_level;
    if (!options.manifest_file.empty()) {
        level = read_manifest_declarations(read_whole_file(options.manifest_file, "manifest")).execution_level;
    }
    return level == "requireAdministrator" || level == "highestAvailable";
}

// Template text with its ASCII letters in upper case: tokens match without
// regard to case.
std::u16string ascii_upper_case(std::u16string text)
{
    for (char16_t& unit : text) {
        if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
    }
    return text;
}

bool starts_with_common_data(const std::u16string& text)
{
    return ascii_upper_case(text).rfind(u"{COMMON_DATA}", 0) == 0;
}

bool names_token(const std::u16string& text, const char16_t* token)
{
    return ascii_upper_case(text).find(token) != std::u16string::npos;
}

bool names_payload_identity(const std::u16string& text)
{
    return names_token(text, u"{PAYLOAD_ID}");
}

// Why product cannot be the name of a folder on Windows, naming the
// character or the reserved name; "" when it can.
std::string product_folder_fault(const std::u16string& product)
{
    for (char16_t unit : product) {
        char shown[16];
        if (unit < 0x20) {
            snprintf(shown, sizeof shown, "U+%04X", static_cast<unsigned>(unit));
            return std::string("it holds the control character ") + shown;
        }
        if (unit == u'/' || unit == u'\\') {
            return std::string("it holds '") + static_cast<char>(unit) +
                   "', which Windows reads as a directory separator";
        }
        if (unit < 0x80 && strchr("<>:\"|?*", static_cast<int>(unit)) != nullptr) {
            return std::string("it holds '") + static_cast<char>(unit) + "', which Windows folder names cannot hold";
        }
    }
    const char* fault = windows_name_fault(product);
    if (fault == nullptr) return "";
    char16_t last = product.empty() ? 0 : product.back();
    if (last == u'.' || last == u' ') {
        return std::string("it ends in ") + (last == u'.' ? "a dot" : "a blank") + ", which Windows drops";
    }
    if (strstr(fault, "device name") != nullptr) {
        return "'" + utf16_to_utf8(product) + "' is a device name reserved by Windows";
    }
    return std::string("it is ") + fault;
}

// The product folder of a --cache build whose product nobody named: the
// file name alone would give two unrelated programs called tool.exe one
// folder, where each start of one removes the other's copy. A short digest
// of the absolute output path tells them apart; it stays the same for every
// rebuild at that place, so a rebuilt version still finds its predecessors.
std::string default_cache_template_for(const std::string& output)
{
    std::string directory = directory_of(output);
    std::string where = absolute_path(directory.empty() ? "." : directory);
    std::string path = joined_path(where.empty() ? directory : where, file_name_of(output));
    if (host_path_style == path_style::windows) {
        for (char& c : path) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    unsigned char digest[content_digest_size];
    content_digest_of(path.data(), path.size(), digest);
    char tag[9];
    snprintf(tag, sizeof tag, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
    return std::string("{CACHE_DIR}\\Voskar\\{PRODUCT}_") + tag + "\\{PAYLOAD_ID}";
}

build_strings chosen_build_strings(const tool_options& options, const build_defaults& defaults)
{
    std::string product = options.product.value_or(defaults.product);
    const bool product_named = options.product || !product.empty();
    if (!product_named) product = without_exe_suffix(file_name_of(options.output));
    const std::string cache_template =
        product_named ? std::string(default_cache_template) : default_cache_template_for(options.output);
    build_strings strings;
    // An elevated build's cache lies below the common application data, in
    // the same folders as elsewhere.
    const bool elevated = asks_for_elevation(options);
    const std::string cache_place =
        elevated ? "{COMMON_DATA}" + cache_template.substr(sizeof "{CACHE_DIR}" - 1) : cache_template;
    strings.extraction_template = checked_utf16(
        options.extraction_template.value_or(options.cache ? cache_place : defaults.extraction_template), "template");
    strings.product_name = checked_utf16(product, "product name");
    if (options.cache && names_token(strings.extraction_template, u"{PRODUCT}")) {
        std::string fault = product_folder_fault(strings.product_name);
        if (!fault.empty()) {
            fail("product name '%s' refused: with --cache it names the cache's folder, and Windows cannot use it "
                 "as a folder name: %s (give --product a name that can)",
                 product.c_str(), fault.c_str());
        }
    }
    strings.product_version =
        checked_utf16(options.product_version.value_or(defaults.product_version), "product version");
    strings.file_version = checked_utf16(options.file_version.value_or(defaults.file_version), "file version");

    template_check check = check_extraction_template(strings.extraction_template);
    std::string template_text = utf16_to_utf8(strings.extraction_template);
    if (!check.fault.empty()) fail("template '%s' refused: %s", template_text.c_str(), check.fault.c_str());
    if (check.has_literal_close_brace) {
        warn("template '%s' has a \"}\" outside a token: it is copied into the directory name as it stands",
             template_text.c_str());
    }
    if (options.cache && check.has_per_run_token) {
        fail("template '%s' refused: with --cache every start must find the same directory, so it may hold none "
             "of %s",
             template_text.c_str(), per_run_token_list(", ").c_str());
    }
    if (options.cache && !names_payload_identity(strings.extraction_template)) {
        warn("template '%s' has no {PAYLOAD_ID}: a rebuilt application finds the old one's directory and "
             "unpacks over it, and two versions started at once keep replacing each other's files",
             template_text.c_str());
    }
    if (options.cache && elevated && !starts_with_common_data(strings.extraction_template)) {
        warn("template '%s' is not below {COMMON_DATA}: an elevated start runs from the cache only when none but "
             "the system and the administrators can write to its directory, and otherwise unpacks into a "
             "directory of its own",
             template_text.c_str());
    }
    if (options.cache && !elevated && starts_with_common_data(strings.extraction_template)) {
        warn("template '%s' puts the cache of a build that does not ask for elevation below {COMMON_DATA}, "
             "which every user of the machine shares: the files that the first user's start writes there run "
             "in every other user's starts",
             template_text.c_str());
    }
    if (!options.raw_payload.empty() && names_payload_identity(strings.extraction_template)) {
        fail("template '%s' refused: a raw payload has no manifest, so {PAYLOAD_ID} has no value",
             template_text.c_str());
    }
    if (!check.has_per_run_token && !options.cache) {
        warn("template '%s' has none of %s: two runs at once would share one extraction directory, and a "
             "directory that is there already ({PROGRAM_DIR}, for one) is unpacked into, files of the same names "
             "in it are overwritten, and it is never deleted",
             template_text.c_str(), per_run_token_list(", ").c_str());
    }
    if (!options.no_sweep && check.has_per_run_token && !template_allows_sweep(strings.extraction_template.c_str())) {
        warn("template '%s' allows no sweep of directories that dead runs left behind: that needs {PID} in its "
             "last component beside more than {TIME}, and no %s before it (--no-sweep silences this)",
             template_text.c_str(), per_run_token_list(" or ").c_str());
    }
    uint16_t parts[4];
    if (!numeric_version(strings.product_version, parts)) {
        warn("product version '%s' does not start with a number up to 65535: its numeric form is 0.0.0.0",
             utf16_to_utf8(strings.product_version).c_str());
    }
    if (!numeric_version(strings.file_version, parts)) {
        warn("file version '%s' does not start with a number up to 65535: its numeric form is 0.0.0.0",
             utf16_to_utf8(strings.file_version).c_str());
    }
    return strings;
}

// The most UTF-16 units of each free-text field of the version resource:
// the resource's blocks have 16-bit lengths.
constexpr size_t version_field_capacity = 1023;

std::u16string version_field(const std::optional<std::string>& value, const char* option)
{
    if (!value) return u"";
    std::u16string wide = checked_utf16(*value, option);
    if (wide.size() > version_field_capacity) {
        fail("the %s is %zu UTF-16 units long; at most %zu fit", option, wide.size(), version_field_capacity);
    }
    return wide;
}

version_fields chosen_version_fields(const tool_options& options)
{
    version_fields fields;
    fields.company = version_field(options.company, "company");
    fields.copyright = version_field(options.copyright, "copyright");
    fields.description = version_field(options.description, "description");
    fields.original_filename = version_field(options.original_filename, "original file name");
    fields.comments = version_field(options.comments, "comments");
    return fields;
}

// Whether any option sets a field of the version resource: then the packed
// executable gets the version resource made from the options, not the main
// program's own.
bool gives_version_option(const tool_options& options)
{
    return options.product || options.product_version || options.file_version || options.company ||
           options.copyright || options.description || options.original_filename || options.comments;
}

// The execution level and long-path awareness that the launcher of an
// executable main program asks for: the program's own (its manifest's
// declarations; none means asInvoker and not long-path aware), so that a
// program that must run elevated is started elevated, unless options say
// otherwise.
void follow_program_manifest(const tool_options& options, const std::string& main_path,
                             const std::string& program_manifest, manifest_settings* settings)
{
    declared_manifest declared = read_manifest_declarations(program_manifest);
    if (options.execution_level.empty() && !declared.execution_level.empty()) {
        std::string level = execution_level_named(declared.execution_level);
        if (level.empty()) {
            warn("program '%s' asks for the execution level '%s', which Windows does not know; the packed "
                 "executable asks for asInvoker",
                 main_path.c_str(), declared.execution_level.c_str());
        } else {
            settings->execution_level = level;
        }
    }
    if (!options.no_long_paths) settings->long_path_aware = strcasecmp(declared.long_path_aware.c_str(), "true") == 0;
}

// The user's manifest (--manifest), checked, or the one made from the
// options: the product as its identity, UTF-8 as the code page where the
// main DLL takes UTF-8 arguments (narrow_main) unless told otherwise; for an
// executable main program (executable_main), the execution level and
// long-path awareness of its own manifest (program_manifest) unless told
// otherwise.
std::string chosen_manifest(const tool_options& options, const build_strings& strings, bool narrow_main,
                            bool executable_main, const std::string& main_path, const std::string& program_manifest)
{
    if (!options.manifest_file.empty()) {
        std::string text = read_whole_file(options.manifest_file, "manifest");
        std::string fault = manifest_fault(text);
        if (!fault.empty()) {
            fail("manifest '%s' is not a well-formed application manifest: %s", options.manifest_file.c_str(),
                 fault.c_str());
        }
        return text;
    }
    manifest_settings settings;
    settings.identity_name = manifest_identity_name(utf16_to_utf8(strings.product_name));
    uint16_t parts[4];
    numeric_version(strings.product_version, parts);
    char version[32];
    snprintf(version, sizeof version, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
    settings.identity_version = version;
    settings.utf8_code_page = options.utf8_code_page.value_or(narrow_main);
    if (!options.dpi_aware.empty()) dpi_mode_named(options.dpi_aware, &settings.dpi);
    if (!options.execution_level.empty()) settings.execution_level = options.execution_level;
    settings.long_path_aware = !options.no_long_paths;
    if (executable_main) follow_program_manifest(options, main_path, program_manifest, &settings);
    return application_manifest(settings);
}

// The launcher's subsystem: --console or --gui, else the main program's
// own (a checked executable's), else a GUI launcher. An option that differs
// from the program's own gets one line: the user may mean it.
bool launcher_is_console(const tool_options& options, const std::string& main, uint16_t main_subsystem)
{
    const bool console_program = main_subsystem == pe_subsystem_windows_console;
    if (main_subsystem != 0 && options.gui && console_program) {
        warn("'%s' is a console program but is packed with --gui: cmd.exe and PowerShell do not wait for it, and "
             "its output goes to a console of its own",
             main.c_str());
    }
    if (main_subsystem != 0 && options.console && !console_program) {
        warn("'%s' is a windowed program but is packed with --console: a console window opens beside it when "
             "it is started from Explorer",
             main.c_str());
    }
    if (options.console || options.gui) return options.console;
    if (console_program && !options.splash.empty()) {
        fail("--splash needs a GUI program, and '%s' is a console program: give --gui to pack it with a GUI "
             "launcher",
             main.c_str());
    }
    return console_program;
}

void pack_application(const tool_options& options)
{
    install_interrupt_cleanup();
    check_output(options.output);
    std::vector<pack_record> records;
    bool narrow_main = false;
    main_program_kind main_kind = main_program_kind::dll;
    uint16_t main_subsystem = 0;  // of a checked executable: 0 when unchecked
    // An executable main program lends the packed executable its own icon,
    // version resource and execution level unless options give them.
    bool executable_main = false;
    program_resources program;
    if (options.raw_payload.empty()) {
        std::vector<listed_file> listed;
        for (const std::string& list : options.file_lists) {
            std::vector<listed_file> more = read_file_list(list);
            listed.insert(listed.end(), more.begin(), more.end());
        }
        check_listed_names(listed);
        records = collect_records(options.main_dll, options.dirs, listed, options.output);
        for (const pack_record& record : records) {
            note("adding %s (%s) from %s", utf16_to_utf8(record.name).c_str(), readable_size(record.size).c_str(),
                 record.source.c_str());
        }
        main_kind = main_program_kind_of(records[0]);
        if (options.check_main) {
            if (main_kind == main_program_kind::executable) {
                main_subsystem = check_main_executable(records[0]);
            } else {
                check_main_dll(records[0]);
            }
            check_dll_imports(records, options.strict);
        }
        if (options.cache) check_cache_record_names(records);
        if (main_kind == main_program_kind::executable) {
            executable_main = read_program_resources_of(records[0].source, &program);
        }
        if (main_kind == main_program_kind::dll) narrow_main = built_with_narrow_main(records[0]);
        if (narrow_main && !options.console && !options.gui) {
            warn("'%s' is built with VOSKAR_MAIN, the adapter for command-line programs, but is packed as a GUI "
                 "program, which cmd.exe and PowerShell do not wait for: give --console for a command-line program "
                 "(or --gui to keep a GUI program)",
                 records[0].source.c_str());
        }
    } else {
        if (options.cache) {
            fail("--cache needs the application's files: a raw payload has no manifest to check a cache against");
        }
        check_raw_payload(options.raw_payload);
    }

    const bool console = launcher_is_console(options, records.empty() ? "" : records[0].source, main_subsystem);

    std::string share_dir = share_directory(options);
    build_defaults defaults = read_build_defaults(share_dir);
    executable_request request;
    request.resources.strings = chosen_build_strings(options, defaults);
    check_build_values(build_values_of(request.resources.strings, 0));
    if (options.icons.empty() && !program.icon_file.empty()) {
        request.resources.icon_file = program.icon_file;
    } else {
        request.resources.icon_file =
            icon_file_from(options.icons.empty() ? default_icon_paths(share_dir) : options.icons);
    }
    request.resources.fields = chosen_version_fields(options);
    if (!gives_version_option(options)) request.resources.version = program.version;
    request.resources.manifest =
        chosen_manifest(options, request.resources.strings, narrow_main, executable_main,
                        executable_main ? records[0].source : std::string(), program.manifest);
    request.resources.executable_name = file_name_of(options.output);
    if (!options.splash.empty()) request.resources.splash_bitmap = read_splash_bitmap(options.splash);
    request.image_file = launcher_image_path(
        options.runtime_dir.empty() ? beside_own_directory("lib", "voskar") : options.runtime_dir, console);

    std::string work_dir = make_work_directory(options.output);
    request.payload_file = joined_path(work_dir, "payload.bin");
    uint64_t payload_size = 0;
    uint64_t total = 0;  // what unpacking writes; unknown (0) for a raw payload
    payload_manifest manifest;
    if (options.raw_payload.empty()) {
        for (const pack_record& record : records) total += record.size;
        start_progress(!options.quiet, records.size(), total);
        remember_temporary(request.payload_file);
        std::vector<record_digest> digests;
        payload_size = write_payload_container(
            request.payload_file, records, compression_settings{options.level, options.threads, options.window_mib},
            &digests);
        finish_progress(payload_size);
        manifest = make_payload_manifest(records, digests);
        append_to_file(request.payload_file, manifest.bytes);
    } else {
        request.payload_file = options.raw_payload;
        payload_size = check_raw_payload(options.raw_payload);
    }
    request.values = build_values_of(request.resources.strings, payload_size);
    request.values.end_app_with_launcher = options.end_app_with_launcher ? 1 : 0;
    request.values.sweep_dead_runs = options.no_sweep ? 0 : 1;
    request.values.session_end_window = options.no_session_window ? 0 : 1;
    request.values.unpack_window = options.no_progress_window ? VOSKAR_UNPACK_WINDOW_NONE
                                   : options.splash.empty()   ? VOSKAR_UNPACK_WINDOW_PROGRESS
                                                              : VOSKAR_UNPACK_WINDOW_SPLASH;
    request.values.unpacked_size = total;
    request.values.cache_mode = options.cache ? 1 : 0;
    request.values.manifest_size = manifest.bytes.size();
    request.values.payload_identity = manifest.identity;
    request.values.main_is_executable = main_kind == main_program_kind::executable ? 1 : 0;
    request.output_file = joined_path(work_dir, "packed.exe");
    write_packed_executable(request);

    if (replace_file(request.output_file.c_str(), options.output.c_str()) != 0) {
        fail("cannot create '%s': %s", options.output.c_str(), strerror(errno));
    }
    remove_temporaries();
    hint_at_exe_suffix(options.output);
}

// After the records: how the executable runs and where it unpacks. An image
// whose build values this voskar-pack cannot read (another kit's) lists
// without the line.
void print_extraction_mode(const std::string& path)
{
    std::string bytes = read_whole_file(path, "executable");
    build_value_set values;
    if (read_packed_build_values(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &values)
            .empty()) {
        fputs(extraction_mode_line(values).c_str(), stdout);
    }
}

}  // namespace

int run_pack_tool(int argc, char** argv)
{
    tool_options options = with_native_paths(parse_tool_options(argc, argv));
    set_message_level(options.quiet, options.verbose);
    switch (options.command) {
    case tool_command::help: {
        const std::optional<build_defaults> defaults = find_build_defaults(share_directory(options));
        fputs(tool_usage_text(defaults ? &*defaults : nullptr).c_str(), stdout);
        return 0;
    }
    case tool_command::version:
        printf("voskar-pack %s\n", VOSKAR_VERSION);
        return 0;
    case tool_command::pack:
        pack_application(options);
        return 0;
    case tool_command::list:
        list_packed_executable(options.archive, options.format,
                               options.format == record_listing::json ? listing_build_member(options.archive) : "");
        if (options.format == record_listing::text) print_extraction_mode(options.archive);
        return 0;
    case tool_command::extract:
        extract_packed_executable(options.archive, options.extract_dir);
        return 0;
    case tool_command::info:
        show_build_settings(options.archive, options.format);
        return 0;
    case tool_command::licenses:
        fputs(licence_texts(), stdout);
        return 0;
    }
    return 0;
}
