// The one seam for the Win32 calls whose use tests must observe or fail.
//
// Launcher code makes these calls through system_calls; the table starts out
// holding the real functions. A test may replace an entry and must restore it
// (use the saved default_system_calls). Only calls that some test needs to
// see belong here; every other call goes straight to the platform.
#pragma once

#include <windows.h>
#include <aclapi.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>

struct system_call_table {
    decltype(&::CreateDirectoryW) create_directory;
    decltype(&::CreateFileW) create_file;
    decltype(&::WriteFile) write_file;
    decltype(&::ReadFile) read_file;
    decltype(&::GetFileAttributesW) get_file_attributes;
    decltype(&::FindFirstFileExW) find_first_file_ex;
    decltype(&::FindNextFileW) find_next_file;
    decltype(&::FindClose) find_close;
    decltype(&::DeleteFileW) delete_file;
    decltype(&::RemoveDirectoryW) remove_directory;
    decltype(&::SetFileAttributesW) set_file_attributes;
    decltype(&::GetFileInformationByHandle) get_file_information_by_handle;
    decltype(&::GetFileInformationByHandleEx) get_file_information_by_handle_ex;
    decltype(&::SetFileInformationByHandle) set_file_information_by_handle;
    decltype(&::CloseHandle) close_handle;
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
    decltype(&::OpenProcess) open_process;
    decltype(&::K32GetModuleFileNameExW) get_module_file_name_ex;
    decltype(&::QueryFullProcessImageNameW) query_full_process_image_name;
    decltype(&::AssignProcessToJobObject) assign_process_to_job_object;
    decltype(&::GetEnvironmentVariableW) get_environment_variable;
    decltype(&::MoveFileExW) move_file_ex;
    decltype(&::HeapAlloc) heap_alloc;
    decltype(&::GetSecurityInfo) get_security_info;
    decltype(&::SetSecurityInfo) set_security_info;
    decltype(&::CreateThread) create_thread;
    // Whether this process's token is elevated; false under Wine, whose
    // tokens all read as elevated while its programs all have the same
    // rights, and when the token cannot be asked.
    bool (*query_token_elevation)();
    decltype(&::RegGetValueW) reg_get_value;
};

extern system_call_table system_calls;
extern const system_call_table default_system_calls;
