// Log-off and shutdown for a launcher without a console: a windowed build
// receives no console events, only the session-end messages that the system
// sends to top-level windows. The window lives on the window thread
// (window_thread.h).
#pragma once

#include <windows.h>

// Window thread, with ui loaded and the desktop running. Makes the hidden
// top-level window that answers WM_QUERYENDSESSION with TRUE and, on
// WM_ENDSESSION with a true wParam, runs cleanup before it returns, under
// the same rules as the console handler. False when it cannot be made (the
// run goes on without it).
bool make_session_end_window();

// The window procedure, for tests: WM_QUERYENDSESSION gives TRUE,
// WM_ENDSESSION runs cleanup when wparam is true and gives 0.
LRESULT CALLBACK session_end_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
