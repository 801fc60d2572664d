// The launcher's window calls, looked up at run time.
#include "launcher/windows/window_functions.h"

window_functions ui = {};

namespace {

template <typename function>
bool resolve(HMODULE module, const char* name, function& slot)
{
    slot = reinterpret_cast<function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return slot != nullptr;
}

}  // namespace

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
