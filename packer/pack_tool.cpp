#include "packer/pack_tool.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "packer/build_defaults.h"
#include "packer/dll_check.h"
#include "packer/executable_writer.h"
#include "packer/file_list.h"
#include "packer/host_system.h"
#include "packer/icon_set.h"
#include "packer/path_text.h"
#include "packer/payload_inspection.h"
#include "packer/payload_writer.h"
#include "packer/progress_line.h"
#include "packer/record_collection.h"
#include "packer/resource_section.h"
#include "packer/template_check.h"
#include "packer/tool_failure.h"
#include "packer/tool_options.h"
#include "packer/utf16_text.h"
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
    for (std::string* path : {&options.output, &options.main_dll, &options.raw_payload, &options.archive,
                              &options.extract_dir, &options.runtime_dir, &options.share_dir})
        *path = native_path(*path);
    for (std::vector<std::string>* paths : {&options.dirs, &options.file_lists, &options.icons}) {
        for (std::string& path : *paths)
            path = native_path(path);
    }
    return options;
}

// A fresh directory beside the output, so that the finished executable is
// renamed into place within one file system.
std::string make_work_directory(const std::string& output)
{
    std::string dir = make_unique_directory(joined_path(directory_of(output), "." + file_name_of(output) + ".voskar-"));
    remember_temporary(dir);
    return dir;
}

// The size of the raw payload at path, a regular file. The writer reads it
// in place, once, and fails when the size has changed by then.
uint64_t check_raw_payload(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        fail("cannot read raw payload '%s': %s", path.c_str(), strerror(errno));
    if (!S_ISREG(info.st_mode))
        fail("raw payload '%s' is not a regular file", path.c_str());
    if (access(path.c_str(), R_OK) != 0)
        fail("cannot read raw payload '%s': %s", path.c_str(), strerror(errno));
    return (uint64_t)info.st_size;
}

void check_output(const std::string& output)
{
    struct stat info;
    if (stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        fail("output '%s' is a directory", output.c_str());
    std::string directory = directory_of(output);
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        fail("cannot write '%s': its directory '%s' does not exist", output.c_str(), directory.c_str());
}

// Only a hint, once the executable is written: it may be renamed before it
// reaches Windows.
void hint_at_exe_suffix(const std::string& output)
{
    std::string name = file_name_of(output);
    if (without_exe_suffix(name) == name)
        warn("output '%s' does not end in .exe: Explorer and the command prompt do not run it as a program "
             "under that name (name it %s.exe, or rename it before it is run)",
             output.c_str(), name.c_str());
}

std::u16string checked_utf16(const std::string& text, const char* what)
{
    std::u16string wide;
    if (!utf8_to_utf16(text, &wide))
        fail("%s '%s' is not valid UTF-8", what, text.c_str());
    return wide;
}

// Options first, then the build defaults; the product is named after the
// executable, without ".exe", unless one of them names it.
build_strings chosen_build_strings(const tool_options& options, const build_defaults& defaults)
{
    std::string product = options.product.value_or(defaults.product);
    if (!options.product && product.empty())
        product = without_exe_suffix(file_name_of(options.output));
    build_strings strings;
    strings.extraction_template =
        checked_utf16(options.extraction_template.value_or(defaults.extraction_template), "template");
    strings.product_name = checked_utf16(product, "product name");
    strings.product_version =
        checked_utf16(options.product_version.value_or(defaults.product_version), "product version");
    strings.file_version = checked_utf16(options.file_version.value_or(defaults.file_version), "file version");

    template_check check = check_extraction_template(strings.extraction_template);
    std::string template_text = utf16_to_utf8(strings.extraction_template);
    if (!check.fault.empty())
        fail("template '%s' refused: %s", template_text.c_str(), check.fault.c_str());
    if (check.has_literal_close_brace)
        warn("template '%s' has a \"}\" outside a token: it is copied into the directory name as it stands",
             template_text.c_str());
    if (!check.has_per_run_token)
        warn("template '%s' has none of %s: two runs at once would share one extraction directory, and a "
             "directory that is there already is unpacked into and kept, not deleted",
             template_text.c_str(), per_run_token_list(", ").c_str());
    if (!options.no_sweep && check.has_per_run_token && !template_allows_sweep(strings.extraction_template.c_str()))
        warn("template '%s' allows no sweep of directories that dead runs left behind: that needs {PID} in its "
             "last component beside more than {TIME}, and no %s before it (--no-sweep silences this)",
             template_text.c_str(), per_run_token_list(" or ").c_str());
    uint16_t parts[4];
    if (!numeric_version(strings.product_version, parts))
        warn("product version '%s' does not start with a number up to 65535: its numeric form is 0.0.0.0",
             utf16_to_utf8(strings.product_version).c_str());
    if (!numeric_version(strings.file_version, parts))
        warn("file version '%s' does not start with a number up to 65535: its numeric form is 0.0.0.0",
             utf16_to_utf8(strings.file_version).c_str());
    return strings;
}

void pack_application(const tool_options& options)
{
    install_interrupt_cleanup();
    check_output(options.output);
    std::vector<pack_record> records;
    if (options.raw_payload.empty()) {
        std::vector<listed_file> listed;
        for (const std::string& list : options.file_lists) {
            std::vector<listed_file> more = read_file_list(list);
            listed.insert(listed.end(), more.begin(), more.end());
        }
        check_listed_names(listed);
        records = collect_records(options.main_dll, options.dirs, listed, options.output);
        for (const pack_record& record : records)
            note("adding %s (%s) from %s", utf16_to_utf8(record.name).c_str(), readable_size(record.size).c_str(),
                 record.source.c_str());
        if (options.check_main) {
            check_main_dll(records[0]);
            check_dll_imports(records, options.strict);
        }
    } else {
        check_raw_payload(options.raw_payload);
    }

    std::string share_dir = share_directory(options);
    build_defaults defaults = read_build_defaults(share_dir);
    executable_request request;
    request.resources.strings = chosen_build_strings(options, defaults);
    check_build_values(build_values_of(request.resources.strings, 0));
    request.resources.icon_file =
        icon_file_from(options.icons.empty() ? default_icon_paths(share_dir) : options.icons);
    request.resources.manifest = read_whole_file(joined_path(share_dir, manifest_file_name), "manifest");
    request.resources.executable_name = file_name_of(options.output);
    if (!options.cross_prefix.empty())
        warn("--cross-prefix is ignored: packing runs no other program (the option goes away in a later release)");
    request.image_file = launcher_image_path(
        options.runtime_dir.empty() ? beside_own_directory("lib", "voskar") : options.runtime_dir, options.console);

    std::string work_dir = make_work_directory(options.output);
    request.payload_file = joined_path(work_dir, "payload.bin");
    uint64_t payload_size = 0;
    if (options.raw_payload.empty()) {
        uint64_t total = 0;
        for (const pack_record& record : records)
            total += record.size;
        start_progress(!options.quiet, records.size(), total);
        remember_temporary(request.payload_file);
        payload_size = write_payload_container(request.payload_file, records,
                                               compression_settings{options.level, options.threads});
        finish_progress(payload_size);
    } else {
        request.payload_file = options.raw_payload;
        payload_size = check_raw_payload(options.raw_payload);
    }
    request.values = build_values_of(request.resources.strings, payload_size);
    request.values.end_app_with_launcher = options.end_app_with_launcher ? 1 : 0;
    request.values.sweep_dead_runs = options.no_sweep ? 0 : 1;
    request.values.session_end_window = options.no_session_window ? 0 : 1;
    request.output_file = joined_path(work_dir, "packed.exe");
    write_packed_executable(request);

    if (replace_file(request.output_file.c_str(), options.output.c_str()) != 0)
        fail("cannot create '%s': %s", options.output.c_str(), strerror(errno));
    remove_temporaries();
    hint_at_exe_suffix(options.output);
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
        list_packed_executable(options.archive, options.format);
        return 0;
    case tool_command::extract:
        extract_packed_executable(options.archive, options.extract_dir);
        return 0;
    }
    return 0;
}
