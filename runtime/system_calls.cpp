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

// advapi32 likewise: only an elevated cache start needs it, and a process
// that does not import it never pays for its load.
FARPROC advapi32_function(const char* name)
{
    static HMODULE advapi32 = nullptr;
    if (advapi32 == nullptr) {
        advapi32 = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    return advapi32 != nullptr ? GetProcAddress(advapi32, name) : nullptr;
}

DWORD WINAPI advapi_get_security_info(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION wanted, PSID* owner,
                                      PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor)
{
    const auto function =
        reinterpret_cast<decltype(&::GetSecurityInfo)>(reinterpret_cast<void*>(advapi32_function("GetSecurityInfo")));
    return function != nullptr ? function(handle, type, wanted, owner, group, dacl, sacl, descriptor)
                               : ERROR_PROC_NOT_FOUND;
}

DWORD WINAPI advapi_set_security_info(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION given, PSID owner,
                                      PSID group, PACL dacl, PACL sacl)
{
    const auto function =
        reinterpret_cast<decltype(&::SetSecurityInfo)>(reinterpret_cast<void*>(advapi32_function("SetSecurityInfo")));
    return function != nullptr ? function(handle, type, given, owner, group, dacl, sacl) : ERROR_PROC_NOT_FOUND;
}

bool token_elevation()
{
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) return false;
    const auto open_token = reinterpret_cast<decltype(&::OpenProcessToken)>(
        reinterpret_cast<void*>(advapi32_function("OpenProcessToken")));
    const auto token_information = reinterpret_cast<decltype(&::GetTokenInformation)>(
        reinterpret_cast<void*>(advapi32_function("GetTokenInformation")));
    HANDLE token = nullptr;
    if (open_token == nullptr || token_information == nullptr ||
        !open_token(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const bool elevated =
        token_information(token, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
    CloseHandle(token);
    return elevated;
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
    ::GetFileInformationByHandle,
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
    advapi_get_security_info,
    advapi_set_security_info,
    ::CreateThread,
    token_elevation,
};

system_call_table system_calls = default_system_calls;
