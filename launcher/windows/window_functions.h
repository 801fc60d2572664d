// The user32 and gdi32 calls of the launcher's windows. They are loaded by
// the window thread when it first needs them, not imported: a launcher with
// a console, and every nested instance, never makes a window, and under Wine
// loading user32 at start costs every process tens of milliseconds.
#pragma once

#include <windows.h>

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

// Filled by load_window_functions on the window thread before any window
// exists; all null until then. Read by the window procedures, which run on
// that thread.
extern window_functions ui;

// Window thread. Loads user32 and gdi32 from the system directory and fills
// ui; false, with ui left as it was, when either or one of its calls is
// missing.
bool load_window_functions();
