// Removal of the extraction directory after the run and on console events.
#pragma once

#include <windows.h>

// Gives a running child 5 s to end (then terminates it with exit code 0),
// and, once extraction has started, deletes the extraction directory: one
// delete, then up to 20 more, each after a test that finds it still there and
// a pause of 100 ms. May run on several threads at once.
void cleanup();

// Runs cleanup for break, close, log-off and shutdown events (0, 1, 2, 5, 6);
// always returns FALSE so the default handling ends the process.
BOOL WINAPI console_control_handler(DWORD event);
