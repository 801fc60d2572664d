// Deleting the extraction directory, after the run and on console events.
#include "launcher/cleanup.h"

#include <shellapi.h>

#include "launcher/child_launch.h"
#include "launcher/extraction.h"
#include "runtime/system_calls.h"

namespace {

constexpr DWORD child_grace_ms = 5000;
constexpr int delete_retries = 20;
constexpr DWORD retry_pause_ms = 100;

// Every field anew for each call: SHFileOperationW may change
// fAnyOperationsAborted and hNameMappings.
void delete_once(const wchar_t* from_list)
{
    SHFILEOPSTRUCTW operation;
    operation.hwnd = nullptr;
    operation.wFunc = FO_DELETE;
    operation.pFrom = from_list;
    operation.pTo = L"";
    // No FOF_ALLOWUNDO: removed for good, not moved to the recycle bin.
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    operation.fAnyOperationsAborted = FALSE;
    operation.hNameMappings = nullptr;
    operation.lpszProgressTitle = L"";
    system_calls.sh_file_operation(&operation);
}

bool directory_still_there()
{
    DWORD attributes = system_calls.get_file_attributes(extraction_directory);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void delete_extraction_directory()
{
    // SHFileOperationW takes a list ended by two NULs; the directory buffer
    // guarantees only one. On the stack, since two threads may be here.
    wchar_t from_list[record_path_capacity + 1];
    size_t length = 0;
    while (length < record_path_capacity - 1 && extraction_directory[length] != L'\0') {
        from_list[length] = extraction_directory[length];
        ++length;
    }
    from_list[length] = L'\0';
    from_list[length + 1] = L'\0';

    delete_once(from_list);
    for (int i = 0; i < delete_retries; ++i) {
        if (!directory_still_there()) return;
        system_calls.sleep(retry_pause_ms);
        delete_once(from_list);
    }
}

}  // namespace

void cleanup()
{
    // The lock keeps the main thread from closing the handle while it is
    // used here; the main thread alone closes it and clears the slot.
    AcquireSRWLockExclusive(&child_process_lock);
    HANDLE child = child_process;
    if (child != nullptr) {
        if (system_calls.wait_for_single_object(child, child_grace_ms) != WAIT_OBJECT_0) {
            system_calls.terminate_process(child, 0);
        }
    }
    ReleaseSRWLockExclusive(&child_process_lock);

    if (!extraction_started.load()) return;
    delete_extraction_directory();
}

BOOL WINAPI console_control_handler(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        cleanup();
        break;
    default:
        break;
    }
    return FALSE;
}
