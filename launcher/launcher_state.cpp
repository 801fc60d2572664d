#include "launcher/launcher_state.h"

#include "payload/build_inputs.h"
#include "runtime/system_calls.h"

wchar_t extraction_directory[extraction_directory_capacity];
size_t extraction_folder_length = 0;
const wchar_t* run_template = extraction_template;
std::atomic<bool> extraction_started{false};
bool extraction_directory_was_there = false;
wchar_t record_name[record_path_capacity];
wchar_t record_path[record_path_capacity];
wchar_t first_record_path[record_path_capacity];

HANDLE open_record_file = INVALID_HANDLE_VALUE;

void close_open_record_file(bool discard)
{
    const HANDLE file = open_record_file;
    if (file != INVALID_HANDLE_VALUE) {
        open_record_file = INVALID_HANDLE_VALUE;
        if (discard) {
            FILE_DISPOSITION_INFO disposition = {TRUE};
            system_calls.set_file_information_by_handle(file, FileDispositionInfo, &disposition, sizeof disposition);
        }
        CloseHandle(file);
    }
}

HANDLE child_process = nullptr;
SRWLOCK child_process_lock = SRWLOCK_INIT;
