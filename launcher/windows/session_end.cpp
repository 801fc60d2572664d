// The hidden window that turns the end of a session into a cleanup.
#include "launcher/windows/session_end.h"

#include "diagnostics/report_box.h"
#include "launcher/cleanup/cleanup.h"
#include "launcher/windows/window_functions.h"

namespace {

const wchar_t window_class_name[] = L"VoskarOnefileSessionEnd";

}  // namespace

LRESULT CALLBACK session_end_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        // A fatal report from here on shows no box that would hold the end up.
        note_session_ending();
        return TRUE;
    case WM_ENDSESSION:
        // The process may be ended as soon as this returns: clean up first.
        if (wparam) {
            cleanup();
            // A fatal report's box on the main thread would hold the process.
            end_report_box_with_session();
        }
        return 0;
    default:
        return ui.default_procedure != nullptr ? ui.default_procedure(window, message, wparam, lparam) : 0;
    }
}

bool make_session_end_window()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = session_end_window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = window_class_name;
    if (ui.register_class(&window_class) == 0) return false;
    // Top level (no parent) and never shown: only top-level windows are told
    // that the session ends; a message-only window would not be.
    return ui.create_window(0, window_class_name, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance,
                            nullptr) != nullptr;
}
