#include "runtime/system_calls.h"

const system_call_table default_system_calls = {
    ::CreateDirectoryW,
    ::CreateFileW,
    ::WriteFile,
    ::GetFileAttributesW,
    ::SHFileOperationW,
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
    ::GetEnvironmentVariableW,
};

system_call_table system_calls = default_system_calls;
