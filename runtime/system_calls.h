// The one seam for the Win32 calls whose use tests must observe or fail.
//
// Launcher code makes these calls through system_calls; the table starts out
// holding the real functions. A test may replace an entry and must restore it
// (use the saved default_system_calls). Only calls that some test needs to
// see belong here; every other call goes straight to the platform. The line
// above each entry names the tests that replace it (their fixture or suite,
// in tests/win/).
#pragma once

#include <windows.h>
#include <aclapi.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>

struct system_call_table {
    // DirectoryCreation: the climb to the extraction directory, a missing drive.
    decltype(&::CreateDirectoryW) create_directory;
    // RecordLoop, RecordCloses (a refused open), RunMark (the claim), FakeTreeDeletion.
    decltype(&::CreateFileW) create_file;
    // RecordLoop (chunks, a write failure), RecordCloses (a write failing with closes pending).
    decltype(&::WriteFile) write_file;
    // CacheCheck (only a touched file is read; the stamp read).
    decltype(&::ReadFile) read_file;
    // Cleanup (the test that the directory is gone), FakeTreeDeletion.
    decltype(&::GetFileAttributesW) get_file_attributes;
    // FakeTreeDeletion (the listings), StaleRunSweep (what the sweep lists).
    decltype(&::FindFirstFileExW) find_first_file_ex;
    // FakeTreeDeletion, StaleRunSweep (at most sixteen candidates read).
    decltype(&::FindNextFileW) find_next_file;
    // FakeTreeDeletion, StaleRunSweep (the listing closed after sixteen).
    decltype(&::FindClose) find_close;
    // FakeTreeDeletion (refused and delayed deletions).
    decltype(&::DeleteFileW) delete_file;
    // FakeTreeDeletion (refused and delayed deletions).
    decltype(&::RemoveDirectoryW) remove_directory;
    // FakeTreeDeletion (read-only entries).
    decltype(&::SetFileAttributesW) set_file_attributes;
    // CacheCheck (the volume serial of the copy), RunMark.
    decltype(&::GetFileInformationByHandle) get_file_information_by_handle;
    // FakeTreeDeletion (links, names outside the tree).
    decltype(&::GetFileInformationByHandleEx) get_file_information_by_handle_ex;
    // FakeTreeDeletion (the extended disposition and its refusal).
    decltype(&::SetFileInformationByHandle) set_file_information_by_handle;
    // RecordCloses (closes on the pool), FakeTreeDeletion.
    decltype(&::CloseHandle) close_handle;
    // Cleanup (the pauses between deletion tries).
    decltype(&::Sleep) sleep;
    // Cleanup, LaunchChild (a child that does not end in time).
    decltype(&::WaitForSingleObject) wait_for_single_object;
    // Cleanup, LaunchChild (a child that does not end in time).
    decltype(&::TerminateProcess) terminate_process;
    // ExecutablePath (a failed or too long module path), LaunchChild.
    decltype(&::GetModuleFileNameW) get_module_file_name;
    // PathTemplate, Launcher (a template that does not expand).
    decltype(&::GetTempPathW) get_temp_path;
    // KnownFolders, PathTemplate, DirectoryCreation, RecordLoop (home looked up late).
    decltype(&::SHGetFolderPathW) sh_get_folder_path;
    // Launcher (a refused registration ends before anything is written).
    decltype(&::SetConsoleCtrlHandler) set_console_ctrl_handler;
    // LaunchChild (a failed start), ChildStartArguments, ParentCheck (role/fault_entry).
    decltype(&::CreateProcessW) create_process;
    // LaunchChild (an unreadable exit code becomes 1).
    decltype(&::GetExitCodeProcess) get_exit_code_process;
    // ChildCommandLine (no argument vector stops the process).
    decltype(&::CommandLineToArgvW) command_line_to_argv;
    // StaleRunSweep (ids that may not be queried), ParentCheck (role/fault_entry).
    decltype(&::OpenProcess) open_process;
    // ParentCheck (role/fault_entry: an unreadable parent image).
    decltype(&::K32GetModuleFileNameExW) get_module_file_name_ex;
    // ParentCheck (role/fault_entry: the second query).
    decltype(&::QueryFullProcessImageNameW) query_full_process_image_name;
    // LaunchChild (a refused job ends the run as a failed start).
    decltype(&::AssignProcessToJobObject) assign_process_to_job_object;
    // Environment (the lengths the system reports).
    decltype(&::GetEnvironmentVariableW) get_environment_variable;
    // StaleRunSweep (a refused rename), ClaimedRemoval.
    decltype(&::MoveFileExW) move_file_ex;
    // FakeTreeDeletion (a failing allocation).
    decltype(&::HeapAlloc) heap_alloc;
    // CacheAccess (an elevated run and who may write its directory).
    decltype(&::GetSecurityInfo) get_security_info;
    // CacheAccess (the list an elevated first start sets).
    decltype(&::SetSecurityInfo) set_security_info;
    // RecordCloses, FakeTreeDeletion (a helper that cannot start).
    decltype(&::CreateThread) create_thread;
    // Whether this process's token is elevated; false under Wine, whose
    // tokens all read as elevated while its programs all have the same
    // rights, and when the token cannot be asked.
    // CacheAccess (elevated runs; none under Wine).
    bool (*query_token_elevation)();
    // KnownFolders (the local application data from the registry).
    decltype(&::RegGetValueW) reg_get_value;
};

extern system_call_table system_calls;
extern const system_call_table default_system_calls;
