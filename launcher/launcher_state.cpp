#include "launcher/launcher_state.h"

#include "payload/build_inputs.h"

wchar_t extraction_directory[extraction_directory_capacity];
const wchar_t* run_template = extraction_template;
std::atomic<bool> extraction_started{false};
bool extraction_directory_was_there = false;
wchar_t record_name[record_path_capacity];
wchar_t record_path[record_path_capacity];
wchar_t first_record_path[record_path_capacity];

HANDLE open_record_file = INVALID_HANDLE_VALUE;

void close_open_record_file()
{
    const HANDLE file = open_record_file;
    if (file != INVALID_HANDLE_VALUE) {
        open_record_file = INVALID_HANDLE_VALUE;
        CloseHandle(file);
    }
}

HANDLE child_process = nullptr;
SRWLOCK child_process_lock = SRWLOCK_INIT;
