// The one seam for the Win32 calls whose use tests must observe or fail.
//
// Launcher code makes these calls through system_calls; the table starts out
// holding the real functions. A test may replace an entry and must restore it
// (use the saved default_system_calls). Only calls that some test needs to
// see belong here; every other call goes straight to the platform.
#pragma once

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

struct system_call_table {
    decltype(&::CreateDirectoryW) create_directory;
    decltype(&::CreateFileW) create_file;
    decltype(&::WriteFile) write_file;
    decltype(&::GetFileAttributesW) get_file_attributes;
    decltype(&::SHFileOperationW) sh_file_operation;
    decltype(&::Sleep) sleep;
    decltype(&::WaitForSingleObject) wait_for_single_object;
    decltype(&::TerminateProcess) terminate_process;
    decltype(&::GetModuleFileNameW) get_module_file_name;
    decltype(&::GetTempPathW) get_temp_path;
    decltype(&::SHGetFolderPathW) sh_get_folder_path;
    decltype(&::SetConsoleCtrlHandler) set_console_ctrl_handler;
    decltype(&::CreateProcessW) create_process;
    decltype(&::GetExitCodeProcess) get_exit_code_process;
    decltype(&::CommandLineToArgvW) command_line_to_argv;
    decltype(&::GetEnvironmentVariableW) get_environment_variable;
};

extern system_call_table system_calls;
extern const system_call_table default_system_calls;
