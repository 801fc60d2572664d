// The probe as an ordinary program: wmain hands its arguments and its own
// module path to the probe's run_code, so that a packed program reports
// what the probe DLL reports. Two more variables of its own:
//   PROBE_RUN_SELF=1     after the probe's work, start this program again
//                        from GetModuleFileNameW with the one argument
//                        "again", handle inheritance and the environment
//                        without PROBE_RUN_SELF, PROBE_REPORT and
//                        PROBE_READY but with each PROBE_SELF_<name> as
//                        PROBE_<name>; wait for it and end with its exit
//                        code
//   PROBE_WINDOW=<path>  show a window first and create path once it is
//                        shown (a windowed build's check that it runs)
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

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
    for (const wchar_t* name : {L"PROBE_RUN_SELF", L"PROBE_REPORT", L"PROBE_READY"})
        SetEnvironmentVariableW(name, nullptr);
    std::vector<std::pair<std::wstring, std::wstring>> renamed;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            const wchar_t* eq = wcschr(p + 1, L'=');
            if (eq == nullptr || _wcsnicmp(p, L"PROBE_SELF_", 11) != 0) continue;
            renamed.emplace_back(L"PROBE_" + std::wstring(p + 11, eq), eq + 1);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& variable : renamed) SetEnvironmentVariableW(variable.first.c_str(), variable.second.c_str());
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
