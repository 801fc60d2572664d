// The shell folders the extraction templates name, found the way the shell
// finds them but without loading it: under Wine the shell library (with the
// user32 and gdi32 it brings) costs some 20-40 ms and 2.7 MiB of every start
// that looks one up.
#pragma once

#include <windows.h>

inline constexpr int folder_profile = 40;         // CSIDL_PROFILE
inline constexpr int folder_local_app_data = 28;  // CSIDL_LOCAL_APPDATA
// The machine's common application data (%ProgramData%), named only by the
// templates of elevated cache builds: left to the shell's own call.
inline constexpr int folder_common_app_data = 35;  // CSIDL_COMMON_APPDATA

// Writes folder csidl to path (MAX_PATH units) from what the shell itself
// reads: the profile from the USERPROFILE variable of the profile's
// environment; local application data from the per-user "User Shell Folders"
// value, expanded. True only for an answer that is sure: the value is there,
// fully expanded, an absolute path shorter than MAX_PATH, and names an
// existing directory (for a missing one the shell's call fails, so that is
// left to it). False for every other folder and with path then unspecified.
bool find_known_folder_without_shell(int csidl, wchar_t* path);

// The table's folder lookup (system_call_defaults.h) gives the sure answer of
// find_known_folder_without_shell when owner and token are null and flags 0,
// otherwise the shell's own call.

// The shell's own SHGetFolderPathW: shell32 is loaded at its first use, from
// the system directory; E_FAIL when it cannot be.
HRESULT WINAPI shell_get_folder_path(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);
