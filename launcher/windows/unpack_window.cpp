// The progress or splash window while unpacking.
#include "launcher/windows/unpack_window.h"

#include <windows.h>

#include "launcher/unpack/unpack_progress.h"
#include "launcher/windows/window_functions.h"
#include "payload/build_inputs.h"

namespace {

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

// The window's state, owned by the window thread.
struct window_state {
    bool splash = false;
    HWND window = nullptr;
    HICON icon = nullptr;
    HBITMAP picture = nullptr;
    int picture_width = 0;
    int picture_height = 0;
    HBRUSH bar_brush = nullptr;
};
window_state shown = {};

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

}  // namespace

bool show_unpack_window(bool splash)
{
    shown.splash = splash;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (shown.splash) {
        shown.picture = static_cast<HBITMAP>(
            ui.load_image(instance, MAKEINTRESOURCEW(splash_resource), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        BITMAP size = {};
        if (shown.picture == nullptr || ui.get_object(shown.picture, sizeof size, &size) == 0) return false;
        shown.picture_width = size.bmWidth;
        shown.picture_height = size.bmHeight;
    } else {
        shown.icon = static_cast<HICON>(
            ui.load_image(instance, MAKEINTRESOURCEW(icon_resource), IMAGE_ICON, icon_size, icon_size, 0));
        shown.bar_brush = ui.create_brush(bar_colour);
        if (shown.bar_brush == nullptr) return false;
    }
    shown.window = make_window(instance);
    if (shown.window == nullptr) return false;
    ui.show_window(shown.window, SW_SHOWNOACTIVATE);
    ui.update_window(shown.window);
    return true;
}

void repaint_unpack_progress()
{
    if (shown.window == nullptr || shown.splash) return;
    const RECT bar = bar_rectangle();
    ui.invalidate_rect(shown.window, &bar, FALSE);
}

void destroy_unpack_window()
{
    if (shown.window == nullptr) return;
    ui.destroy_window(shown.window);
    shown.window = nullptr;
}
