#include "diagnostics/report_box.h"

#include <stdlib.h>

#include <atomic>

#include <windows.h>

namespace {

std::atomic<bool> session_ending{false};
std::atomic<bool> box_showing{false};

// A handle leads somewhere when the system knows its kind: a console, a
// pipe, a file or a device.
bool leads_somewhere(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    return GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool is_gui_image()
{
    const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

bool has_console()
{
    DWORD process_ids[1];
    return GetConsoleProcessList(process_ids, 1) != 0;
}

template <typename function>
bool resolve(HMODULE module, const char* name, function& slot)
{
    slot = reinterpret_cast<function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return slot != nullptr;
}

constexpr DWORD module_path_capacity = 32768;
wchar_t module_path[module_path_capacity];

// The last component of the executable's path.
const wchar_t* executable_name()
{
    wchar_t* path = module_path;
    const DWORD length = GetModuleFileNameW(nullptr, path, module_path_capacity);
    if (length == 0 || length >= module_path_capacity) return L"";
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p != 0; ++p) {
        if (*p == L'\\') name = p + 1;
    }
    return name;
}

}  // namespace

void note_session_ending()
{
    session_ending.store(true);
}

void end_report_box_with_session()
{
    // The report was written and the clean-up done before the box came.
    if (box_showing.load()) TerminateProcess(GetCurrentProcess(), 2);
}

void show_report_box(const char* text, bool on_output, bool on_error)
{
    if (text[0] == 0 || session_ending.load() || !is_gui_image() || has_console()) return;
    if ((on_output && leads_somewhere(STD_OUTPUT_HANDLE)) || (on_error && leads_somewhere(STD_ERROR_HANDLE))) return;

    // Loaded here, not imported: every other start of the launcher goes
    // without user32.
    HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (user32 == nullptr) return;
    decltype(&::GetProcessWindowStation) window_station = nullptr;
    decltype(&::GetUserObjectInformationW) object_information = nullptr;
    decltype(&::GetSystemMetrics) system_metrics = nullptr;
    decltype(&::MessageBoxW) message_box = nullptr;
    if (!resolve(user32, "GetProcessWindowStation", window_station) ||
        !resolve(user32, "GetUserObjectInformationW", object_information) ||
        !resolve(user32, "GetSystemMetrics", system_metrics) || !resolve(user32, "MessageBoxW", message_box)) {
        return;
    }
    // A service's window station, or any other that no user sees, would
    // keep the box, and the process, waiting for ever.
    USEROBJECTFLAGS flags = {};
    HWINSTA station = window_station();
    if (station == nullptr || !object_information(station, UOI_FLAGS, &flags, sizeof flags, nullptr) ||
        (flags.dwFlags & WSF_VISIBLE) == 0) {
        return;
    }
    if (system_metrics(SM_SHUTTINGDOWN) != 0 || session_ending.load()) return;

    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return;
    wchar_t* wide = static_cast<wchar_t*>(malloc(static_cast<size_t>(length) * sizeof(wchar_t)));
    if (wide == nullptr || MultiByteToWideChar(CP_ACP, 0, text, -1, wide, length) != length) return;
    // The last line's end would show as an empty line.
    for (int end = length - 1; end > 0 && (wide[end - 1] == L'\n' || wide[end - 1] == L'\r'); --end) {
        wide[end - 1] = 0;
    }
    box_showing.store(true);
    message_box(nullptr, wide, executable_name(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
    // Not released: the process ends next.
}
