#include "launcher/launcher.h"

#include <stdio.h>

#include <windows.h>

#include "diagnostics/fatal.h"
#include "launcher/cache/cache_run.h"
#include "launcher/child/child_launch.h"
#include "launcher/cleanup/cleanup.h"
#include "launcher/role.h"
#include "launcher/unpack/record_loop.h"
#include "launcher/windows/window_thread.h"
#include "paths/environment.h"
#include "paths/executable_path.h"
#include "paths/path_template.h"
#include "payload/build_inputs.h"
#include "payload/payload_data.h"
#include "payload/payload_stream.h"
#include "rules/record_codec.h"
#include "runtime/phase_timing.h"
#include "runtime/system_calls.h"

namespace {

constexpr size_t process_id_text_capacity = 128;

// The extracting instance starts the run afresh: no per-run value of an
// earlier run survives, and its children will know it by its process id.
// A build whose main program is an executable has no nested instance: no
// marker, so that the program, or a copy of this launcher it starts, is never
// taken for one.
void prepare_parent_marker()
{
    remove_env_var(start_time_variable);
    remove_env_var(time_us_variable);
    remove_env_var(random_variable);
    // Only a cache build's nested instance reads it; any other build passes
    // a caller's value on untouched.
    if (cache_mode != 0) remove_env_var(cache_fallback_variable);
    if (main_is_executable != 0) {
        remove_env_var(parent_marker_variable);
        return;
    }

    char digits[process_id_text_capacity];
    snprintf(digits, sizeof digits, "%ld", static_cast<long>(GetCurrentProcessId()));
    wchar_t marker[process_id_text_capacity];
    marker[0] = 0;
    append_ascii(digits, marker, process_id_text_capacity);
    write_env_var(parent_marker_variable, marker);
}

// A fatal report while unpacking takes the unpacking window away before the
// clean-up, which may take seconds.
void clean_up_after_fatal_unpack()
{
    close_unpack_window();
    clean_up_after_fatal_exit();
}

// The payload's stream, after its header: the frame alone, since the trailer
// after it is never decoder input.
void open_payload()
{
    check_payload_header();
    open_payload_stream(payload_data + payload_header_size, payload_frame_size(payload_size));
}

// The one registration of the console handler, made once the directory name
// is final (the handler may read it): before a run of its own unpacks, or
// before a cache start's child. A cache start that runs the application in
// this process registers none.
void register_console_handler()
{
    if (!system_calls.set_console_ctrl_handler(console_control_handler, TRUE)) {
        fatal_message("Error, failed to register signal handler.");
    }
}

// The role comes from the parent marker; a main program that is an
// executable runs without a nested instance.
launcher_role choose_role()
{
    return main_is_executable == 0 && validate_parent_marker() ? launcher_role::nested : launcher_role::extracting;
}

// What each role takes over from the environment before the directory's
// template is expanded.
void prepare_role(launcher_role role)
{
    if (role == launcher_role::extracting) {
        prepare_parent_marker();
        return;
    }
    // This instance's argument 0 is the module path its parent gave it; the
    // parent expanded the template with its own argument 0, which it left in
    // the environment (empty when it was empty).
    const wchar_t* parent_argument0 = read_env_var(original_argv0_variable);
    set_template_program(parent_argument0 != nullptr ? parent_argument0 : L"");
}

// Normalised before the flag is looked at. An expansion that failed with
// nothing expanded has no full path: the report comes first, so the user
// learns which template failed.
void expand_extraction_directory()
{
    const bool expanded = expand_path_template(extraction_directory, extraction_template,
                                               extraction_directory_capacity, &extraction_folder_length);
    if (!expanded && extraction_directory[0] == 0) {
        fatal_template_expansion(extraction_template);
    }
    normalise_extraction_directory(extraction_directory);
    if (!expanded) {
        fatal_template_expansion(extraction_template);
    }
}

// A cache that serves (found sound, or made so by a first start or a repair):
// the application runs from it, in this process when nothing needs a second
// one. Returns its exit status.
int run_from_cache(int argc, wchar_t** argv)
{
    PHASE_MARK(check_end);
    extraction_directory_was_there = true;
    extraction_started.store(true);
    remove_old_cache_versions();
    // A window that a first start or a repair showed goes before the
    // application can show one of its own.
    close_unpack_window();
    PHASE_REPORT("cached");
    // With nothing to delete afterwards, a second process is needed only for
    // the job that ends the application with the launcher, or for a main
    // program that is its own.
    if (main_is_executable != 0) {
        choose_cached_main_program();
    } else if (end_app_with_launcher == 0) {
        return run_cached_application(argc, argv);
    }
    if (main_is_executable == 0) require_startable_module_path();
    register_console_handler();
    return static_cast<int>(launch_child(argv));
}

// The extracting instance of a cache build. Returns true, with the
// application's exit status in status, when the cache served; false when the
// run falls back to a run of its own, which unpacks for a child.
bool start_from_cache(int argc, wchar_t** argv, int& status)
{
    // Nothing of the cache is this run's to delete, even when it unpacked
    // it; a sibling that a fatal report interrupts is.
    set_fatal_exit_cleanup(clean_up_cache_after_fatal_exit);
    if (prepare_cache_directory()) {
        status = run_from_cache(argc, argv);
        return true;
    }
    // The fall-back unpacks for a child started from this launcher's own path.
    if (main_is_executable == 0) require_startable_module_path();
    return false;
}

// Unpacks the payload into the run's own directory and runs the child from
// it; returns the child's exit code.
int run_unpacked(wchar_t** argv)
{
    register_console_handler();
    // A run that fails after it began unpacking takes its files with it.
    set_fatal_exit_cleanup(clean_up_after_fatal_unpack);
    // Without a console no console event ever comes; the session's end still
    // does. The same thread shows the unpacking window. The own path is read
    // first: the thread's load of user32 holds the loader lock for tens of
    // milliseconds under Wine, and reading the path afterwards, on the way to
    // the child, would wait for it.
    own_executable_path(path_form::plain);
    start_window_thread();

    open_payload();
    unpack_payload();
    // Gone before the application can show a window of its own.
    close_unpack_window();
    const uint32_t exit_code = launch_child(argv);
    PHASE_REPORT("extracting");
    return static_cast<int>(exit_code);
}

}  // namespace

int run_launcher(int argc, wchar_t** argv)
{
    PHASE_MARK(entry);
    // Takes the current directory out of the DLL search before anything loads
    // a DLL, so that one planted where the user started the program is never
    // loaded in place of a system DLL. (Wine keeps searching it regardless.)
    SetDllDirectoryW(L"");
    // Before the own path is resolved and anything unpacked: a child could
    // not be started from a longer path. A cache build runs its application
    // in this process when its cache serves, and asks only when it needs a
    // child after all; a main program that is an executable is the child
    // itself, and its own path is what must be startable.
    if (cache_mode == 0 && main_is_executable == 0) require_startable_module_path();

    const launcher_role role = choose_role();
    prepare_role(role);
    expand_extraction_directory();

    if (role == launcher_role::nested) {
        if (cache_mode != 0) choose_nested_cache_directory();
        open_payload();
        return run_nested_main_dll(argc, argv);
    }
    if (cache_mode != 0) {
        int status = 0;
        if (start_from_cache(argc, argv, status)) return status;
    }
    return run_unpacked(argv);
}
