#include "runtime/system_calls.h"

#include "runtime/system_call_defaults.h"

namespace {

// advapi32 is loaded on first use: only an elevated cache start needs it, and a process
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
    look_up_known_folder,
    ::SetConsoleCtrlHandler,
    ::CreateProcessW,
    ::GetExitCodeProcess,
    split_command_line_vector,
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
    registry_get_value,
};

system_call_table system_calls = default_system_calls;
