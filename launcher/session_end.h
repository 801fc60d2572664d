// Log-off and shutdown for a launcher without a console: a windowed build
// receives no console events, only the session-end messages that the system
// sends to top-level windows.
#pragma once

#include <windows.h>

// When this process has no console, starts a thread that creates a hidden
// top-level window and runs its message loop. The window answers
// WM_QUERYENDSESSION with TRUE and, on WM_ENDSESSION with a true wParam, runs
// cleanup before it returns, under the same rules as the console handler.
// With a console, does nothing: the console handler gets the events. Best
// effort: a thread or window that cannot be made (no desktop, no display)
// leaves the run as it is, without a report. Call only once the extraction
// directory name is final.
void watch_for_session_end();

// The window procedure, for tests: WM_QUERYENDSESSION gives TRUE,
// WM_ENDSESSION runs cleanup when wparam is true and gives 0.
LRESULT CALLBACK session_end_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
