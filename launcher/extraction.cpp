#include "launcher/extraction.h"

#include <stdint.h>

#include <windows.h>

#include "diagnostics/fatal.h"
#include "paths/directory_creation.h"
#include "paths/wide_buffer.h"
#include "payload/payload_data.h"
#include "payload/payload_stream.h"
#include "runtime/system_calls.h"

wchar_t extraction_directory[extraction_directory_capacity];
std::atomic<bool> extraction_started{false};
wchar_t record_name[record_path_capacity];
wchar_t record_path[record_path_capacity];
wchar_t first_record_path[record_path_capacity];

namespace {

// File data pass through here on their way from the stream to the file.
unsigned char chunk_buffer[record_chunk_size];

// Dependencies come from the DLL's own directory, the added directories (the
// extraction directory) and system32, nowhere else.
constexpr DWORD main_dll_load_flags =
    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32;

// Reads the next record name into record_name, two bytes per unit, up to and
// including its 0 unit. Returns false for the end record.
bool read_record_name()
{
    size_t length = 0;
    for (;;) {
        unsigned char bytes[2];
        read_payload_bytes(bytes, 2);
        const wchar_t unit = static_cast<wchar_t>(bytes[0] | (bytes[1] << 8));
        if (unit == 0) {
            record_name[length] = 0;
            return length != 0;
        }
        if (length + 1 >= record_path_capacity) {
            internal_limit_stop();
        }
        record_name[length++] = unit;
    }
}

uint64_t read_record_size()
{
    unsigned char bytes[8];
    read_payload_bytes(bytes, 8);
    uint64_t size = 0;
    for (int i = 7; i >= 0; --i) {
        size = (size << 8) | bytes[i];
    }
    return size;
}

void write_record_file(uint64_t size)
{
    ensure_parent_directories(record_path);  // a failure shows up as the open failure

    // No read or delete sharing: while a record is being written, no other
    // process can load, read or remove it half written.
    HANDLE file = system_calls.create_file(record_path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                           CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fatal_open_failed();
    }
    while (size != 0) {
        const DWORD chunk = size < record_chunk_size ? static_cast<DWORD>(size) : record_chunk_size;
        read_payload_bytes(chunk_buffer, chunk);
        DWORD written = 0;
        if (!system_calls.write_file(file, chunk_buffer, chunk, &written, nullptr)) {
            fatal_unpack_failed();
        }
        size -= chunk;
    }
    CloseHandle(file);
}

}  // namespace

void check_payload_header()
{
    // A payload too short for its header has none (and no stream after it).
    if (payload_size < payload_header_size) {
        fatal_header_not_found();
    }
    for (size_t i = 0; i < payload_header_size; ++i) {
        if (payload_data[i] != payload_header[i]) {
            fatal_header_not_found();
        }
    }
}

int extract_payload(launcher_role role, int argc, wchar_t** argv)
{
    extraction_started.store(true);
    while (read_record_name()) {
        bounded_copy(record_path, record_path_capacity, extraction_directory);
        bounded_append_unit(record_path, record_path_capacity, L'\\');
        bounded_append(record_path, record_path_capacity, record_name);

        if (first_record_path[0] == 0) {
            bounded_copy(first_record_path, record_path_capacity, record_path);
            if (role == launcher_role::nested) {
                return load_and_run_main_dll(argc, argv);
            }
        }
        write_record_file(read_record_size());
    }
    if (role == launcher_role::nested) {
        // No record, so no DLL: ending here keeps a further child from ever
        // being started with the same empty payload.
        fatal_system_error("Error, load DLL.", ERROR_FILE_NOT_FOUND);
    }
    close_payload_stream();
    return 0;
}

int load_and_run_main_dll(int argc, wchar_t** argv)
{
    AddDllDirectory(extraction_directory);
    HMODULE module = LoadLibraryExW(first_record_path, nullptr, main_dll_load_flags);
    if (module == nullptr) {
        fatal_system_error("Error, load DLL.", GetLastError());
    }
    const auto run_code = reinterpret_cast<run_code_function>(
        reinterpret_cast<void*>(GetProcAddress(module, "run_code")));
    if (run_code == nullptr) {
        fatal_message("Error, DLL entry point not found.");
    }
    return run_code(argc, argv, first_record_path);
}
