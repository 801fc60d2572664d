// Removal of the extraction directory after the run and on console events.
#pragma once

#include <windows.h>

// Gives a running child 5 s to end (then terminates it with exit code 0),
// and, once extraction has started in a directory that this run made (not
// one that was there before it), waits for the record files still being
// closed and deletes the extraction directory: one delete, then up to 20
// more, each after a test that finds it still there and a pause of 100 ms.
// May run on several threads at once.
void cleanup();

// What an extracting instance leaves when it ends on a fatal report or the
// internal limit stop: what cleanup would leave after a run. Closes the
// record file being written (it shares no deletion), runs cleanup, then the
// sweep of dead runs when the build has it. Registered (after the unpacking
// window is closed) with set_fatal_exit_cleanup once the extraction
// directory's name is final; the nested instance never registers it, since
// the directory belongs to its parent.
void clean_up_after_fatal_exit();

// Runs cleanup for break, close, log-off and shutdown events (0, 1, 2, 5, 6);
// always returns FALSE so the default handling ends the process.
BOOL WINAPI console_control_handler(DWORD event);
