// Whether the process that a name of the run directories tells of (a run's
// {PID}, a work name's process id) may still be running: what the sweep, the
// removal of a cache's dead work entries and of its old versions ask before
// they take anything away.
#pragma once

#include <windows.h>

// True when the process with that id runs, or may: only a clear "no such
// process" (or a process that has ended and is only held open) counts as not
// running. Denied access (an elevated run sharing the folder) counts as
// running. No run has id 0 (the idle process's), so a name with it is
// nobody's to take away.
bool process_may_run(DWORD process_id);
