#include "runtime/system_calls.h"

namespace {

// shell32 is loaded on first use, not at process start: under Wine its load
// (with the DLLs it brings in) adds some 20 ms to every start, and a nested
// instance with the default template never calls it. Only the main thread
// makes these calls; from the system directory only.
FARPROC shell32_function(const char* name)
{
    static HMODULE shell32 = nullptr;
    if (shell32 == nullptr) {
        shell32 = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    return shell32 != nullptr ? GetProcAddress(shell32, name) : nullptr;
}

// A shell32 that cannot be loaded reads as a failed call: a failed folder
// lookup, a command line that cannot be split.
HRESULT WINAPI shell_get_folder_path(HWND window, int csidl, HANDLE token, DWORD flags, LPWSTR path)
{
    const auto function = reinterpret_cast<decltype(&::SHGetFolderPathW)>(
        reinterpret_cast<void*>(shell32_function("SHGetFolderPathW")));
    return function != nullptr ? function(window, csidl, token, flags, path) : E_FAIL;
}

LPWSTR* WINAPI shell_command_line_to_argv(LPCWSTR command_line, int* count)
{
    const auto function = reinterpret_cast<decltype(&::CommandLineToArgvW)>(
        reinterpret_cast<void*>(shell32_function("CommandLineToArgvW")));
    return function != nullptr ? function(command_line, count) : nullptr;
}

}  // namespace

const system_call_table default_system_calls = {
    ::CreateDirectoryW,
    ::CreateFileW,
    ::WriteFile,
    ::ReadFile,
    ::GetFileAttributesW,
    ::FindFirstFileExW,
    ::FindNextFileW,
    ::FindClose,
    ::DeleteFileW,
    ::RemoveDirectoryW,
    ::SetFileAttributesW,
    ::GetFileInformationByHandleEx,
    ::SetFileInformationByHandle,
    ::CloseHandle,
    ::Sleep,
    ::WaitForSingleObject,
    ::TerminateProcess,
    ::GetModuleFileNameW,
    ::GetTempPathW,
    shell_get_folder_path,
    ::SetConsoleCtrlHandler,
    ::CreateProcessW,
    ::GetExitCodeProcess,
    shell_command_line_to_argv,
    ::OpenProcess,
    ::K32GetModuleFileNameExW,
    ::QueryFullProcessImageNameW,
    ::AssignProcessToJobObject,
    ::GetEnvironmentVariableW,
    ::MoveFileExW,
    ::HeapAlloc,
};

system_call_table system_calls = default_system_calls;
