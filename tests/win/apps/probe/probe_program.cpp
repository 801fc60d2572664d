// The probe as an ordinary program: wmain hands its arguments and its own
// module path to the probe's run_code, so that a packed program reports
// what the probe DLL reports. Two more variables of its own:
//   PROBE_RUN_SELF=1     after the report, start this program again from
//                        GetModuleFileNameW (without PROBE_RUN_SELF, with
//                        PROBE_REPORT set to PROBE_RUN_SELF_REPORT) and end
//                        with its exit code
//   PROBE_WINDOW=<path>  show a window first and create path once it is
//                        shown (a windowed build's check that it runs)
#include <windows.h>

#include <string>

extern "C" int run_code(int argc, wchar_t** argv, const wchar_t* dll_path);

namespace {

std::wstring own_path()
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), (DWORD)path.size()));
    return path;
}

bool get_env(const wchar_t* name, std::wstring& value)
{
    value.assign(32768, L'\0');
    DWORD n = GetEnvironmentVariableW(name, value.data(), (DWORD)value.size());
    value.resize(n < value.size() ? n : 0);
    return n != 0;
}

DWORD run_self(const std::wstring& path)
{
    std::wstring report;
    get_env(L"PROBE_RUN_SELF_REPORT", report);
    SetEnvironmentVariableW(L"PROBE_RUN_SELF", nullptr);
    SetEnvironmentVariableW(L"PROBE_READY", nullptr);
    SetEnvironmentVariableW(L"PROBE_REPORT", report.empty() ? nullptr : report.c_str());
    std::wstring line = L"\"" + path + L"\" again";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 0xDEAD;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0xDEAD;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

void show_window(const std::wstring& shown)
{
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"ProbeProgramWindow";
    RegisterClassW(&window_class);
    HWND window = CreateWindowExW(0, window_class.lpszClassName, L"Probe program", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                  100, nullptr, nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) return;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    if (IsWindowVisible(window)) {
        HANDLE h = CreateFileW(shown.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    DestroyWindow(window);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring path = own_path();
    std::wstring value;
    if (get_env(L"PROBE_WINDOW", value) && !value.empty()) show_window(value);
    const int status = run_code(argc, argv, path.c_str());
    if (get_env(L"PROBE_RUN_SELF", value) && value == L"1") return (int)run_self(path);
    return status;
}
