// Deleting the extraction directory, after the run and on console events.
#include "launcher/cleanup/cleanup.h"

#include "launcher/cleanup/stale_run_sweep.h"
#include "launcher/launcher_state.h"
#include "launcher/run_directory/run_mark.h"
#include "launcher/run_directory/tree_deletion.h"
#include "launcher/unpack/close_pool.h"
#include "payload/build_inputs.h"
#include "runtime/phase_timing.h"
#include "runtime/system_calls.h"

namespace {

constexpr DWORD child_grace_ms = 5000;
// A file that is still being closed (by the child's last moments, or by a
// scanner that opened it) keeps its directory for a short while: up to two
// seconds of retries cover that without holding up the exit for long.
constexpr int delete_retries = 20;
constexpr DWORD retry_pause_ms = 100;

bool directory_still_there()
{
    DWORD attributes = system_calls.get_file_attributes(extraction_directory);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void delete_extraction_directory()
{
    PHASE_COUNT(deletion_rounds);
    delete_directory_tree(extraction_directory);
    for (int i = 0; i < delete_retries; ++i) {
        if (!directory_still_there()) return;
        system_calls.sleep(retry_pause_ms);
        PHASE_COUNT(deletion_rounds);
        delete_directory_tree(extraction_directory);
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

    if (!extraction_started.load() || extraction_directory_was_there) return;
    // A record file still being closed would keep its directory.
    wait_for_record_closes();
    // The own hold goes first, or the mark itself would stay; a process that
    // still runs from the directory holds its inherited copy and keeps it.
    release_held_run_mark();
    delete_extraction_directory();
}

void clean_up_after_fatal_exit()
{
    close_open_record_file(false);
    cleanup();
    if (sweep_dead_runs != 0) sweep_stale_runs(extraction_directory, run_template);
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
