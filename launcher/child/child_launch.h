// Starting the child (the nested instance, or the unpacked main program when
// it is an executable) and waiting for it.
#pragma once

#include <stdint.h>

// Sets VOSKAR_ONEFILE_DIRECTORY and VOSKAR_ORIGINAL_ARGV0, starts the own
// executable with the rebuilt command line (or, when main_is_executable, the
// program at first_record_path with its own command line, in an environment
// without the nested instance's variables) and inherited standard handles,
// waits without limit, runs cleanup and returns the child's exit code (1 when
// it cannot be read). A failed start ends the process with status 2.
// The build's end_app_with_launcher chooses the job below.
uint32_t launch_child(wchar_t** argv);

// As above; with in_application_job the child is started suspended, put in
// the job of application_job.h and only then resumed. A child that cannot
// join the job is ended unstarted, and the launcher ends as after a failed
// start (status 2, with the error of the assignment).
uint32_t launch_child(wchar_t** argv, bool in_application_job);

// Sets VOSKAR_ONEFILE_DIRECTORY (the launcher's directory, which it returns)
// and VOSKAR_ORIGINAL_ARGV0 (argv[0]) as the application gets them.
const wchar_t* set_application_variables(wchar_t** argv);
