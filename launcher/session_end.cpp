// The hidden window that turns the end of a session into a cleanup.
#include "launcher/session_end.h"

#include "launcher/cleanup.h"

namespace {

const wchar_t window_class_name[] = L"VoskarOnefileSessionEnd";

bool has_console()
{
    // Fails, giving 0, when the process is attached to no console.
    DWORD process_ids[1];
    return GetConsoleProcessList(process_ids, 1) != 0;
}

DWORD WINAPI session_window_thread(void*)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = session_end_window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = window_class_name;
    if (RegisterClassW(&window_class) == 0) return 0;
    // Top level (no parent) and never shown: only top-level windows are told
    // that the session ends; a message-only window would not be.
    HWND window = CreateWindowExW(0, window_class_name, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, nullptr);
    if (window == nullptr) return 0;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}

}  // namespace

LRESULT CALLBACK session_end_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        // The process may be ended as soon as this returns: clean up first.
        if (wparam) cleanup();
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

void watch_for_session_end()
{
    if (has_console()) return;
    // Stack size 0: the executable's own reserve, which the deletion in
    // cleanup needs as much as the main thread does.
    HANDLE thread = CreateThread(nullptr, 0, session_window_thread, nullptr, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
}
