// The hidden window that turns the end of a session into a cleanup.
#include "launcher/session_end.h"

#include "launcher/cleanup.h"
#include "launcher/console_presence.h"

namespace {

const wchar_t window_class_name[] = L"VoskarOnefileSessionEnd";

// How often the window's thread looks for a desktop that another program
// started; a session that ends sooner finds no window of the launcher's.
constexpr DWORD desktop_poll_interval_ms = 500;

// user32 is loaded by the window's thread, not imported: a launcher with a
// console, and every nested instance, never makes a window, and under Wine
// loading user32 at start costs every process tens of milliseconds.
struct window_functions {
    decltype(&::RegisterClassW) register_class;
    decltype(&::CreateWindowExW) create_window;
    decltype(&::GetMessageW) get_message;
    decltype(&::DispatchMessageW) dispatch_message;
    decltype(&::DefWindowProcW) default_procedure;
    decltype(&::FindWindowW) find_window;
};

// Written by the window's thread before its window exists; read by the
// window procedure, which runs on that thread.
window_functions user32 = {};

template <typename function>
bool resolve(HMODULE module, const char* name, function& slot)
{
    slot = reinterpret_cast<function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return slot != nullptr;
}

bool load_window_functions()
{
    HMODULE module = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    window_functions loaded = {};
    if (module == nullptr || !resolve(module, "RegisterClassW", loaded.register_class) ||
        !resolve(module, "CreateWindowExW", loaded.create_window) ||
        !resolve(module, "GetMessageW", loaded.get_message) ||
        !resolve(module, "DispatchMessageW", loaded.dispatch_message) ||
        !resolve(module, "DefWindowProcW", loaded.default_procedure) ||
        !resolve(module, "FindWindowW", loaded.find_window)) {
        return false;
    }
    user32 = loaded;
    return true;
}

DWORD WINAPI session_window_thread(void*)
{
    if (!load_window_functions()) return 0;
    // Under Wine the first process that needs the desktop window starts the
    // desktop process (explorer.exe /desktop) itself, by fork: it keeps that
    // process's standard error, so a caller that reads it through a pipe
    // waits for the desktop, and a tracer that follows children waits for it
    // too; started by a run that ends while it is still starting, it never
    // ends. So the launcher makes its window only once some other program has
    // a top-level window (the desktop runs); FindWindowW looks without
    // starting it. On Windows the desktop always has windows: no wait.
    while (user32.find_window(nullptr, nullptr) == nullptr) {
        Sleep(desktop_poll_interval_ms);
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = session_end_window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = window_class_name;
    if (user32.register_class(&window_class) == 0) return 0;
    // Top level (no parent) and never shown: only top-level windows are told
    // that the session ends; a message-only window would not be.
    HWND window = user32.create_window(0, window_class_name, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                       instance, nullptr);
    if (window == nullptr) return 0;
    MSG message;
    while (user32.get_message(&message, nullptr, 0, 0) > 0) {
        user32.dispatch_message(&message);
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
        return user32.default_procedure != nullptr ? user32.default_procedure(window, message, wparam, lparam) : 0;
    }
}

void watch_for_session_end()
{
    if (is_console_image() || has_console()) return;
    // Stack size 0: the executable's own reserve, which the deletion in
    // cleanup needs as much as the main thread does.
    HANDLE thread = CreateThread(nullptr, 0, session_window_thread, nullptr, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
}
