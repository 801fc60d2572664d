#include "launcher/run_directory/process_liveness.h"

#include "runtime/system_calls.h"

bool process_may_run(DWORD process_id)
{
    if (process_id == 0) return true;
    HANDLE process = system_calls.open_process(SYNCHRONIZE, FALSE, process_id);
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool running = system_calls.wait_for_single_object(process, 0) != WAIT_OBJECT_0;
    CloseHandle(process);
    return running;
}
