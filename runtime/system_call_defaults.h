// The system-call table's defaults that are the launcher's own code rather
// than the platform's functions. They are defined beside what they need
// (known_folders.cpp, command_line_vector.cpp) and may themselves call
// through the table; this header is all the table sees of them.
#pragma once

#include <windows.h>

// SHGetFolderPathW's contract: the folder lookup of known_folders.h.
HRESULT WINAPI look_up_known_folder(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);

// RegGetValueW, found in kernel32 (where Windows 7 and later and Wine export
// it, so that advapi32 need not be loaded) or else in advapi32;
// ERROR_PROC_NOT_FOUND when neither has it.
LSTATUS WINAPI registry_get_value(HKEY key, LPCWSTR sub_key, LPCWSTR value, DWORD flags, LPDWORD type, PVOID data,
                                  LPDWORD bytes);

// CommandLineToArgvW's contract by the launcher's own rule
// (rules/command_line_split.h), so that no start loads the shell library.
// For the empty line the module's path alone. The vector lives on the process
// heap and is never released (not with LocalFree either). Null, count
// untouched, when the heap has no room.
LPWSTR* WINAPI split_command_line_vector(LPCWSTR line, int* count);
