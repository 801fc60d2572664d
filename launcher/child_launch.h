// Starting the nested instance and waiting for it.
#pragma once

#include <stdint.h>

#include <windows.h>

// The child's process handle while the main thread waits for it, else null.
// Shared with the console control handler under the rule in cleanup.h.
extern HANDLE child_process;

// Guards child_process. The main thread takes it to store the handle and, after
// its own wait and exit-code query, to close the handle and clear the slot; it
// never holds it while waiting. cleanup holds it while it waits on the child
// and terminates it, so the handle cannot be closed under it.
extern SRWLOCK child_process_lock;

// Launcher module path exactly as GetModuleFileNameW(NULL) gives it; filled
// once, on first use.
const wchar_t* module_path();

// Sets VOSKAR_ONEFILE_DIRECTORY and VOSKAR_ORIGINAL_ARGV0, starts the own
// executable with the rebuilt command line and inherited standard handles,
// waits without limit, runs cleanup and returns the child's exit code (1 when
// it cannot be read). A failed start ends the process with status 2.
// The build's end_app_with_launcher chooses the job below.
uint32_t launch_child(wchar_t** argv);

// As above; with in_application_job the child is started suspended, put in
// the job of application_job.h and only then resumed. A child that cannot
// join the job is ended unstarted, and the launcher ends as after a failed
// start (status 2, with the error of the assignment).
uint32_t launch_child(wchar_t** argv, bool in_application_job);
