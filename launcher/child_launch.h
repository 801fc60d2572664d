// Starting the nested instance and waiting for it.
#pragma once

#include <stdint.h>

// Sets VOSKAR_ONEFILE_DIRECTORY and VOSKAR_ORIGINAL_ARGV0, starts the own
// executable with the rebuilt command line and inherited standard handles,
// waits without limit, runs cleanup and returns the child's exit code (1 when
// it cannot be read). A failed start ends the process with status 2.
uint32_t launch_child(wchar_t** argv);
