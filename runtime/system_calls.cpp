#include "runtime/system_calls.h"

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
    ::Sleep,
    ::WaitForSingleObject,
    ::TerminateProcess,
    ::GetModuleFileNameW,
    ::GetTempPathW,
    ::SHGetFolderPathW,
    ::SetConsoleCtrlHandler,
    ::CreateProcessW,
    ::GetExitCodeProcess,
    ::CommandLineToArgvW,
    ::OpenProcess,
    ::K32GetModuleFileNameExW,
    ::QueryFullProcessImageNameW,
    ::AssignProcessToJobObject,
};

system_call_table system_calls = default_system_calls;
