// Log-off and shutdown for a launcher without a console: a windowed build
// receives no console events, only the session-end messages that the system
// sends to top-level windows.
#pragma once

#include <windows.h>

// For a GUI-subsystem image that has no console, starts a thread that makes a
// hidden top-level window and runs its message loop. The window answers
// WM_QUERYENDSESSION with TRUE and, on WM_ENDSESSION with a true wParam, runs
// cleanup before it returns, under the same rules as the console handler.
// Does nothing with a console (the console handler gets the events) and in a
// console-subsystem image (it has a console unless whoever started it chose
// none). The window is made only once the desktop already has a top-level
// window of some other program, so the launcher never becomes the process
// that starts the desktop (see session_window_thread). Best effort: a thread
// or window that cannot be made (no desktop, no display) leaves the run as it
// is, without a report. Call only once the extraction directory name is
// final.
void watch_for_session_end();

// The window procedure, for tests: WM_QUERYENDSESSION gives TRUE,
// WM_ENDSESSION runs cleanup when wparam is true and gives 0.
LRESULT CALLBACK session_end_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
