#include "runtime/known_folders.h"

#include <wchar.h>

#include "runtime/system_call_defaults.h"
#include "runtime/system_calls.h"

namespace {

const wchar_t user_shell_folders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Only the main thread looks folders up; shell32 from the system directory
// only.
FARPROC shell32_function(const char* name)
{
    static HMODULE shell32 = nullptr;
    if (shell32 == nullptr) {
        shell32 = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    return shell32 != nullptr ? GetProcAddress(shell32, name) : nullptr;
}

bool is_absolute(const wchar_t* path)
{
    const bool drive = ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && path[2] == L'\\';
    const bool share = path[0] == L'\\' && path[1] == L'\\';
    return drive || share;
}

// The checks that make an answer sure (find_known_folder_without_shell).
bool is_sure_folder(const wchar_t* path)
{
    if (wcschr(path, L'%') != nullptr || !is_absolute(path)) return false;
    const DWORD attributes = system_calls.get_file_attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool read_profile(wchar_t* path)
{
    const DWORD length = system_calls.get_environment_variable(L"USERPROFILE", path, MAX_PATH);
    return length > 0 && length < MAX_PATH;
}

bool read_user_shell_folder(const wchar_t* name, wchar_t* path)
{
    wchar_t value[MAX_PATH];
    DWORD type = REG_NONE;
    DWORD bytes = sizeof value;
    if (system_calls.reg_get_value(HKEY_CURRENT_USER, user_shell_folders, name,
                                   RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, value,
                                   &bytes) != ERROR_SUCCESS) {
        return false;
    }
    if (bytes < sizeof(wchar_t) || value[bytes / sizeof(wchar_t) - 1] != L'\0') return false;
    if (type != REG_EXPAND_SZ) {
        if (wcslen(value) >= MAX_PATH) return false;
        wcscpy(path, value);
        return true;
    }
    const DWORD length = ExpandEnvironmentStringsW(value, path, MAX_PATH);
    return length > 0 && length <= MAX_PATH;
}

}  // namespace

bool find_known_folder_without_shell(int csidl, wchar_t* path)
{
    path[0] = L'\0';
    bool found = false;
    switch (csidl) {
    case folder_profile:
        found = read_profile(path);
        break;
    case folder_local_app_data:
        found = read_user_shell_folder(L"Local AppData", path);
        break;
    default:
        break;
    }
    return found && is_sure_folder(path);
}

HRESULT WINAPI look_up_known_folder(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path)
{
    if (owner == nullptr && token == nullptr && flags == 0 && find_known_folder_without_shell(csidl, path)) {
        return S_OK;
    }
    return shell_get_folder_path(owner, csidl, token, flags, path);
}

// A shell32 that cannot be loaded reads as a failed lookup.
HRESULT WINAPI shell_get_folder_path(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path)
{
    const auto function = reinterpret_cast<decltype(&::SHGetFolderPathW)>(
        reinterpret_cast<void*>(shell32_function("SHGetFolderPathW")));
    return function != nullptr ? function(owner, csidl, token, flags, path) : E_FAIL;
}

LSTATUS WINAPI registry_get_value(HKEY key, LPCWSTR sub_key, LPCWSTR value, DWORD flags, LPDWORD type, PVOID data,
                                  LPDWORD bytes)
{
    static decltype(&::RegGetValueW) function = nullptr;
    if (function == nullptr) {
        FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "RegGetValueW");
        if (found == nullptr) {
            HMODULE advapi32 = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
            if (advapi32 != nullptr) found = GetProcAddress(advapi32, "RegGetValueW");
        }
        if (found == nullptr) return ERROR_PROC_NOT_FOUND;
        function = reinterpret_cast<decltype(&::RegGetValueW)>(reinterpret_cast<void*>(found));
    }
    return function(key, sub_key, value, flags, type, data, bytes);
}
