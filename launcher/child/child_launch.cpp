// Starting the nested instance, waiting for it, and passing its exit code on.
#include "launcher/child/child_launch.h"

#include "diagnostics/fatal.h"
#include "launcher/child/application_job.h"
#include "launcher/child/command_line.h"
#include "launcher/cleanup/cleanup.h"
#include "launcher/cleanup/stale_run_sweep.h"
#include "launcher/launcher_state.h"
#include "paths/environment.h"
#include "paths/executable_path.h"
#include "paths/path_components.h"
#include "paths/wide_buffer.h"
#include "payload/build_inputs.h"
#include "runtime/phase_timing.h"
#include "runtime/system_calls.h"

namespace {

wchar_t launcher_directory[own_path_capacity];

}  // namespace

uint32_t launch_child(wchar_t** argv)
{
    return launch_child(argv, end_app_with_launcher != 0);
}

const wchar_t* set_application_variables(wchar_t** argv)
{
    bounded_copy(launcher_directory, own_path_capacity, own_executable_path(path_form::plain));
    wchar_t* const cut = last_backslash(launcher_directory);
    if (cut != nullptr) *cut = L'\0';

    write_env_var(directory_variable, launcher_directory);
    write_env_var(original_argv0_variable, argv[0] != nullptr ? argv[0] : L"");
    return launcher_directory;
}

uint32_t launch_child(wchar_t** argv, bool in_application_job)
{
    set_application_variables(argv);

    const bool program_child = main_is_executable != 0;
    // The unpacked program is the child itself: the nested instance's
    // inputs are no part of its environment.
    if (program_child) {
        const char* nested_only[] = {parent_marker_variable, start_time_variable, time_us_variable, random_variable,
                                     cache_fallback_variable};
        for (const char* name : nested_only) remove_env_var(name);
    }
    const wchar_t* application = program_child ? first_record_path : module_path();

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);

    // CreateProcessW may write into the command line; the buffer is ours.
    wchar_t* command_line = const_cast<wchar_t*>(program_child ? build_program_command_line(first_record_path)
                                                               : build_child_command_line());

    // In the job before it runs a single instruction, so that nothing it
    // starts can escape the job either.
    const DWORD creation_flags = NORMAL_PRIORITY_CLASS | (in_application_job ? CREATE_SUSPENDED : 0);
    PROCESS_INFORMATION process = {};
    PHASE_MARK(child_create);
    if (!system_calls.create_process(application, command_line, nullptr, nullptr, TRUE, creation_flags, nullptr,
                                     nullptr, &startup, &process)) {
        fatal_launch_failed(GetLastError());
    }
    if (in_application_job) {
        if (!put_in_application_job(process.hProcess)) {
            const DWORD error = GetLastError();
            // Never resumed: the application has not run.
            system_calls.terminate_process(process.hProcess, 1);
            fatal_launch_failed(error);
        }
        ResumeThread(process.hThread);
    }
    CloseHandle(process.hThread);

    AcquireSRWLockExclusive(&child_process_lock);
    child_process = process.hProcess;
    ReleaseSRWLockExclusive(&child_process_lock);

    uint32_t exit_code = 0;
    HANDLE handle = process.hProcess;
    if (handle != nullptr) {
        // Waited on without the lock: only this thread closes the handle, so
        // it stays valid, and a console handler can still take the lock to
        // give the child its grace period and terminate it.
        system_calls.wait_for_single_object(handle, INFINITE);
        PHASE_MARK(child_ended);
        DWORD code = 0;
        exit_code = system_calls.get_exit_code_process(handle, &code) ? code : 1;

        AcquireSRWLockExclusive(&child_process_lock);
        CloseHandle(handle);
        child_process = nullptr;
        ReleaseSRWLockExclusive(&child_process_lock);
    }

    PHASE_MARK(deletion_start);
    cleanup();
    PHASE_MARK(deletion_end);
    // After the own clean-up, which has had its chance at the own directory.
    if (sweep_dead_runs != 0) sweep_stale_runs(extraction_directory, run_template);
    return exit_code;
}
