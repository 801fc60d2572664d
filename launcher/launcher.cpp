#include "launcher/launcher.h"

#include <stdio.h>

#include <windows.h>

#include "diagnostics/fatal.h"
#include "launcher/build_inputs.h"
#include "launcher/child_launch.h"
#include "launcher/cleanup.h"
#include "launcher/extraction.h"
#include "launcher/role.h"
#include "launcher/session_end.h"
#include "paths/environment.h"
#include "paths/path_template.h"
#include "payload/payload_data.h"
#include "payload/payload_stream.h"
#include "runtime/system_calls.h"

namespace {

constexpr size_t process_id_text_capacity = 128;

// The extracting instance starts the run afresh: no per-run value of an
// earlier run survives, and its children will know it by its process id.
void prepare_parent_marker()
{
    remove_env_var(start_time_variable);
    remove_env_var(time_us_variable);
    remove_env_var(random_variable);

    char digits[process_id_text_capacity];
    snprintf(digits, sizeof digits, "%ld", static_cast<long>(GetCurrentProcessId()));
    wchar_t marker[process_id_text_capacity];
    marker[0] = 0;
    append_ascii(digits, marker, process_id_text_capacity);
    write_env_var(parent_marker_variable, marker);
}

}  // namespace

int run_launcher(int argc, wchar_t** argv)
{
    // Takes the current directory out of the DLL search before anything loads
    // a DLL, so that one planted where the user started the program is never
    // loaded in place of a system DLL. (Wine keeps searching it regardless.)
    SetDllDirectoryW(L"");

    const launcher_role role = validate_parent_marker() ? launcher_role::nested : launcher_role::extracting;
    if (role == launcher_role::extracting) {
        prepare_parent_marker();
    }

    // Normalised before the flag is looked at: a partial expansion that
    // cannot be made a full path stops here, without the message.
    const bool expanded = expand_path_template(extraction_directory, extraction_template, extraction_directory_capacity);
    normalise_extraction_directory();
    if (!expanded) {
        fatal_template_expansion(extraction_template);
    }

    // The directory name is final from here on; the handler may read it.
    if (role == launcher_role::extracting) {
        if (!system_calls.set_console_ctrl_handler(console_control_handler, TRUE)) {
            fatal_message("Error, failed to register signal handler.");
        }
        // Without a console no console event ever comes; the session's end
        // still does.
        if (session_end_window != 0) watch_for_session_end();
    }

    check_payload_header();
    open_payload_stream(payload_data + payload_header_size, payload_size - payload_header_size);

    const int status = extract_payload(role, argc, argv);
    if (role == launcher_role::nested) {
        return status;
    }
    return static_cast<int>(launch_child(argv));
}
