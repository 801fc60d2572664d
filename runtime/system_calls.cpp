#include "runtime/system_calls.h"

#include "runtime/system_call_defaults.h"

const system_call_table default_system_calls = {
    ::CreateDirectoryW,
    ::CreateFileW,
    ::WriteFile,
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
    registry_get_value,
};

system_call_table system_calls = default_system_calls;
