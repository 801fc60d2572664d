// The progress or splash window while unpacking, on a thread of its own.
#include "launcher/unpack_window.h"

#include <windows.h>

#include "launcher/console_presence.h"
#include "payload/build_inputs.h"
#include "rules/build_value_list.h"

std::atomic<uint64_t> unpacked_bytes{0};

namespace {

constexpr DWORD progress_delay_ms = 500;
constexpr DWORD repaint_interval_ms = 50;
constexpr DWORD desktop_poll_interval_ms = 100;
constexpr DWORD close_wait_ms = 1000;

// The resources voskar-pack writes: group icon 1 and, with --splash, bitmap 1.
constexpr WORD icon_resource = 1;
constexpr WORD splash_resource = 1;

const wchar_t window_class_name[] = L"VoskarOnefileUnpacking";

// Layout of the progress window's client area, in pixels.
constexpr int client_width = 360;
constexpr int client_height = 92;
constexpr int margin = 16;
constexpr int icon_size = 32;
constexpr int bar_top = 60;
constexpr int bar_height = 16;
constexpr COLORREF bar_colour = RGB(6, 176, 37);

// Loaded by the window's thread, not imported: under Wine, loading user32 at
// start costs every process tens of milliseconds.
struct window_functions {
    decltype(&::RegisterClassW) register_class;
    decltype(&::CreateWindowExW) create_window;
    decltype(&::DestroyWindow) destroy_window;
    decltype(&::ShowWindow) show_window;
    decltype(&::UpdateWindow) update_window;
    decltype(&::InvalidateRect) invalidate_rect;
    decltype(&::MsgWaitForMultipleObjects) wait_for_messages;
    decltype(&::PeekMessageW) peek_message;
    decltype(&::DispatchMessageW) dispatch_message;
    decltype(&::DefWindowProcW) default_procedure;
    decltype(&::BeginPaint) begin_paint;
    decltype(&::EndPaint) end_paint;
    decltype(&::FillRect) fill_rect;
    decltype(&::FrameRect) frame_rect;
    decltype(&::DrawTextW) draw_text;
    decltype(&::DrawIconEx) draw_icon;
    decltype(&::LoadImageW) load_image;
    decltype(&::GetSysColorBrush) system_brush;
    decltype(&::GetSystemMetrics) system_metrics;
    decltype(&::AdjustWindowRectEx) adjust_window_rect;
    decltype(&::FindWindowW) find_window;
    decltype(&::CreateSolidBrush) create_brush;
    decltype(&::CreateCompatibleDC) create_memory_dc;
    decltype(&::SelectObject) select_object;
    decltype(&::BitBlt) bit_blt;
    decltype(&::DeleteDC) delete_dc;
    decltype(&::DeleteObject) delete_object;
    decltype(&::GetObjectW) get_object;
    decltype(&::SetBkMode) set_background_mode;
};

// Written by the window's thread before its window exists; read by the
// window procedure, which runs on that thread.
window_functions ui = {};

// The window's state, owned by its thread.
struct window_state {
    bool splash = false;
    HICON icon = nullptr;
    HBITMAP picture = nullptr;
    int picture_width = 0;
    int picture_height = 0;
    HBRUSH bar_brush = nullptr;
};
window_state shown = {};

HANDLE close_request = nullptr;  // manual reset: set once, by close_unpack_window
HANDLE window_thread = nullptr;

template <typename function>
bool resolve(HMODULE module, const char* name, function& slot)
{
    slot = reinterpret_cast<function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return slot != nullptr;
}

bool load_window_functions()
{
    HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    HMODULE gdi32 = LoadLibraryExW(L"gdi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (user32 == nullptr || gdi32 == nullptr) return false;
    window_functions loaded = {};
    const bool all =
        resolve(user32, "RegisterClassW", loaded.register_class) &&
        resolve(user32, "CreateWindowExW", loaded.create_window) &&
        resolve(user32, "DestroyWindow", loaded.destroy_window) &&
        resolve(user32, "ShowWindow", loaded.show_window) && resolve(user32, "UpdateWindow", loaded.update_window) &&
        resolve(user32, "InvalidateRect", loaded.invalidate_rect) &&
        resolve(user32, "MsgWaitForMultipleObjects", loaded.wait_for_messages) &&
        resolve(user32, "PeekMessageW", loaded.peek_message) &&
        resolve(user32, "DispatchMessageW", loaded.dispatch_message) &&
        resolve(user32, "DefWindowProcW", loaded.default_procedure) &&
        resolve(user32, "BeginPaint", loaded.begin_paint) && resolve(user32, "EndPaint", loaded.end_paint) &&
        resolve(user32, "FillRect", loaded.fill_rect) && resolve(user32, "FrameRect", loaded.frame_rect) &&
        resolve(user32, "DrawTextW", loaded.draw_text) && resolve(user32, "DrawIconEx", loaded.draw_icon) &&
        resolve(user32, "LoadImageW", loaded.load_image) &&
        resolve(user32, "GetSysColorBrush", loaded.system_brush) &&
        resolve(user32, "GetSystemMetrics", loaded.system_metrics) &&
        resolve(user32, "AdjustWindowRectEx", loaded.adjust_window_rect) &&
        resolve(user32, "FindWindowW", loaded.find_window) &&
        resolve(gdi32, "CreateSolidBrush", loaded.create_brush) &&
        resolve(gdi32, "CreateCompatibleDC", loaded.create_memory_dc) &&
        resolve(gdi32, "SelectObject", loaded.select_object) && resolve(gdi32, "BitBlt", loaded.bit_blt) &&
        resolve(gdi32, "DeleteDC", loaded.delete_dc) && resolve(gdi32, "DeleteObject", loaded.delete_object) &&
        resolve(gdi32, "GetObjectW", loaded.get_object) && resolve(gdi32, "SetBkMode", loaded.set_background_mode);
    if (!all) return false;
    ui = loaded;
    return true;
}

RECT bar_rectangle()
{
    return RECT{margin, bar_top, client_width - margin, bar_top + bar_height};
}

void paint_progress(HDC dc)
{
    if (shown.icon != nullptr) {
        ui.draw_icon(dc, margin, margin, shown.icon, icon_size, icon_size, 0, nullptr, DI_NORMAL);
    }
    RECT text = {margin + icon_size + 12, margin, client_width - margin, margin + icon_size};
    ui.set_background_mode(dc, TRANSPARENT);
    ui.draw_text(dc, product_name, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);

    // A build packed from a ready container (--raw-payload) has no total:
    // no bar, rather than one that stands still at nothing.
    if (unpacked_size == 0) return;
    RECT bar = bar_rectangle();
    ui.frame_rect(dc, &bar, ui.system_brush(COLOR_BTNSHADOW));
    RECT inside = {bar.left + 1, bar.top + 1, bar.right - 1, bar.bottom - 1};
    const uint64_t done = unpacked_bytes.load(std::memory_order_relaxed);
    const LONG full = inside.right - inside.left;
    const LONG filled =
        done >= unpacked_size ? full : static_cast<LONG>(static_cast<double>(done) / unpacked_size * full);
    RECT part = inside;
    part.right = inside.left + filled;
    if (filled > 0) ui.fill_rect(dc, &part, shown.bar_brush);
    part.left = part.right;
    part.right = inside.right;
    ui.fill_rect(dc, &part, ui.system_brush(COLOR_WINDOW));
}

void paint_picture(HDC dc)
{
    HDC memory = ui.create_memory_dc(dc);
    if (memory == nullptr) return;
    HGDIOBJ before = ui.select_object(memory, shown.picture);
    ui.bit_blt(dc, 0, 0, shown.picture_width, shown.picture_height, memory, 0, 0, SRCCOPY);
    ui.select_object(memory, before);
    ui.delete_dc(memory);
}

LRESULT CALLBACK unpack_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = ui.begin_paint(window, &paint);
        if (dc != nullptr) {
            if (shown.splash) {
                paint_picture(dc);
            } else {
                paint_progress(dc);
            }
        }
        ui.end_paint(window, &paint);
        return 0;
    }
    return ui.default_procedure(window, message, wparam, lparam);
}

bool closing(DWORD wait_ms)
{
    return WaitForSingleObject(close_request, wait_ms) == WAIT_OBJECT_0;
}

HWND make_window(HINSTANCE instance)
{
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = unpack_window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = shown.icon;
    window_class.hbrBackground = ui.system_brush(COLOR_BTNFACE);
    window_class.lpszClassName = window_class_name;
    if (ui.register_class(&window_class) == 0) return nullptr;

    // The splash is the picture alone; the progress window a thin frame
    // around the name, icon and bar, with no caption or buttons (unpacking
    // cannot be stopped there). Neither has a taskbar button for a window
    // that goes within moments. No caption also means no window-manager
    // frame under Wine, whose X driver would otherwise wait up to a second
    // for the manager when the window goes.
    const DWORD style = shown.splash ? WS_POPUP : WS_POPUP | WS_BORDER;
    const DWORD extended_style = WS_EX_TOOLWINDOW;
    RECT frame = {0, 0, shown.splash ? shown.picture_width : client_width,
                  shown.splash ? shown.picture_height : client_height};
    ui.adjust_window_rect(&frame, style, FALSE, extended_style);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int x = (ui.system_metrics(SM_CXSCREEN) - width) / 2;
    const int y = (ui.system_metrics(SM_CYSCREEN) - height) / 2;
    return ui.create_window(extended_style, window_class_name, product_name, style, x, y, width, height, nullptr,
                            nullptr, instance, nullptr);
}

DWORD WINAPI unpack_window_thread(void*)
{
    shown.splash = unpack_window == VOSKAR_UNPACK_WINDOW_SPLASH;
    // A start that unpacks quickly ends here, having loaded nothing.
    if (!shown.splash && closing(progress_delay_ms)) return 0;
    if (!load_window_functions()) return 0;
    // Under Wine the first program that needs the desktop starts Wine's
    // desktop process, which then keeps that program's standard handles
    // open: a caller reading them through a pipe would wait for the desktop
    // to end. So the window waits until some other program has a top-level
    // window (FindWindowW looks without starting the desktop). On Windows
    // the desktop always has windows.
    while (ui.find_window(nullptr, nullptr) == nullptr) {
        if (closing(desktop_poll_interval_ms)) return 0;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (shown.splash) {
        shown.picture = static_cast<HBITMAP>(
            ui.load_image(instance, MAKEINTRESOURCEW(splash_resource), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        BITMAP size = {};
        if (shown.picture == nullptr || ui.get_object(shown.picture, sizeof size, &size) == 0) return 0;
        shown.picture_width = size.bmWidth;
        shown.picture_height = size.bmHeight;
    } else {
        shown.icon = static_cast<HICON>(
            ui.load_image(instance, MAKEINTRESOURCEW(icon_resource), IMAGE_ICON, icon_size, icon_size, 0));
        shown.bar_brush = ui.create_brush(bar_colour);
        if (shown.bar_brush == nullptr) return 0;
    }
    if (closing(0)) return 0;
    HWND window = make_window(instance);
    if (window == nullptr) return 0;
    ui.show_window(window, SW_SHOWNOACTIVATE);
    ui.update_window(window);

    const RECT bar = bar_rectangle();
    for (;;) {
        const DWORD woken = ui.wait_for_messages(1, &close_request, FALSE, repaint_interval_ms, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) break;
        MSG message;
        while (ui.peek_message(&message, nullptr, 0, 0, PM_REMOVE)) {
            ui.dispatch_message(&message);
        }
        if (woken == WAIT_TIMEOUT && !shown.splash) ui.invalidate_rect(window, &bar, FALSE);
    }
    ui.destroy_window(window);
    return 0;
}

}  // namespace

void open_unpack_window()
{
    if (unpack_window == VOSKAR_UNPACK_WINDOW_NONE || is_console_image() || has_console()) return;
    close_request = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (close_request == nullptr) return;
    window_thread = CreateThread(nullptr, 0, unpack_window_thread, nullptr, 0, nullptr);
}

void close_unpack_window()
{
    if (window_thread == nullptr) return;
    SetEvent(close_request);
    WaitForSingleObject(window_thread, close_wait_ms);
    CloseHandle(window_thread);
    window_thread = nullptr;
}
