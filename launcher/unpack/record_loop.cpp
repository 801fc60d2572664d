#include "launcher/unpack/record_loop.h"

#include <stdint.h>

#include <windows.h>

#include "diagnostics/fatal.h"
#include "launcher/run_directory/run_mark.h"
#include "launcher/run_directory/tree_deletion.h"
#include "launcher/run_directory/work_names.h"
#include "launcher/unpack/close_pool.h"
#include "launcher/unpack/main_dll.h"
#include "launcher/unpack/unpack_progress.h"
#include "paths/directory_creation.h"
#include "paths/executable_path.h"
#include "paths/wide_buffer.h"
#include "payload/build_inputs.h"
#include "payload/payload_data.h"
#include "payload/payload_stream.h"
#include "payload/record_reading.h"
#include "runtime/phase_timing.h"
#include "runtime/system_calls.h"

namespace {

// File data pass through here on their way from the stream to the file.
unsigned char chunk_buffer[record_chunk_size];

// The extraction directory as "\\?\X:\..." or "\\?\UNC\...".
constexpr size_t long_extraction_directory_capacity = extraction_directory_capacity + 8;
wchar_t long_extraction_directory[long_extraction_directory_capacity];

// No read or delete sharing: while a record is being written, no other
// process can load, read or remove it half written. While the pool may still
// be writing earlier records, a record naming one of their files again (the
// same name, or another name of the same file) must not cut it short under
// the pending write: only a new file is made at once, and for anything else
// the earlier records are finished first.
HANDLE create_record_file()
{
    if (record_pool_running()) {
        HANDLE file =
            system_calls.create_file(record_path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        drain_record_files();
    }
    // What stands at the name already (an earlier record's file, or in a
    // directory that was there before the run anything at all) is never
    // written through: a link there (or above) would lead the bytes
    // elsewhere, and a file with other names would change under those too.
    // A plain file of its own, this name's in any case, is emptied and
    // written; one with other names loses only this name, and the record's
    // file is made new. A link, or a directory, stays, and the record then
    // fails to open.
    HANDLE file =
        system_calls.create_file(record_path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD attributes = system_calls.get_file_attributes(record_path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !existing_part_is_direct(record_path)) {
        return INVALID_HANDLE_VALUE;
    }
    file = system_calls.create_file(record_path, GENERIC_WRITE | DELETE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    BY_HANDLE_FILE_INFORMATION information;
    constexpr DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    bool usable = system_calls.get_file_information_by_handle(file, &information) &&
                  (information.dwFileAttributes & not_plain) == 0;
    if (usable && information.nNumberOfLinks == 1) {
        FILE_END_OF_FILE_INFO empty = {};
        if (system_calls.set_file_information_by_handle(file, FileEndOfFileInfo, &empty, sizeof empty)) return file;
        usable = false;
    }
    if (usable) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        usable = system_calls.set_file_information_by_handle(file, FileDispositionInfo, &disposition,
                                                             sizeof disposition) != FALSE;
    }
    system_calls.close_handle(file);
    if (!usable) return INVALID_HANDLE_VALUE;
    return system_calls.create_file(record_path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW, 0, nullptr);
}

void write_record_file(uint64_t size)
{
    PHASE_SPAN_START(directories_start);
    // In a directory that was there before the run, a link may stand at or
    // above the record's directory: nothing is made or written through it.
    if (extraction_directory_was_there && !existing_part_is_direct(record_path)) {
        finish_record_closes();
        fatal_open_failed(record_path);
    }
    ensure_parent_directories(record_path);  // a failure shows up as the open failure
    PHASE_SPAN_END(directories, directories_start);

    PHASE_SPAN_START(creation_start);
    HANDLE file = create_record_file();
    PHASE_SPAN_END(file_creation, creation_start);
    if (file == INVALID_HANDLE_VALUE) {
        finish_record_closes();  // an earlier record's failed close is reported first
        fatal_open_failed(record_path);
    }
    open_record_file = file;
    // A small record's bytes go to the pool with the file, which writes
    // them while this thread makes the next records.
    if (size != 0 && size <= record_chunk_size) {
        unsigned char* bytes = take_record_buffer();
        if (bytes != nullptr) {
            read_payload_bytes(bytes, static_cast<size_t>(size));
            open_record_file = INVALID_HANDLE_VALUE;
            write_and_close_record_file(file, bytes, static_cast<DWORD>(size));
            return;
        }
    }
    while (size != 0) {
        const DWORD chunk = size < record_chunk_size ? static_cast<DWORD>(size) : record_chunk_size;
        read_payload_bytes(chunk_buffer, chunk);
        DWORD written = 0;
        PHASE_SPAN_START(write_start);
        const BOOL wrote = system_calls.write_file(file, chunk_buffer, chunk, &written, nullptr);
        PHASE_SPAN_END(writing, write_start);
        if (!wrote) {
            const DWORD error = GetLastError();
            finish_record_closes();  // an earlier record's failed close is reported first
            SetLastError(error);
            fatal_unpack_failed();
        }
        note_bytes_written(written);
        size -= chunk;
    }
    PHASE_SPAN_START(close_start);
    open_record_file = INVALID_HANDLE_VALUE;
    close_record_file(file);
    PHASE_SPAN_END(closing, close_start);
}

// The directory, and its in-use mark, before the first record's file: no
// moment with files of this run and no mark (until the mark exists, the run's
// live process id keeps a sweep away). A payload without records makes
// neither. A directory that was there already is not this run's, and gets no
// file of this run's making. The directory is tried before its parents, as
// for every record: the climb above it (and with it the home directory's
// lookup) only when that fails.
void make_extraction_directory()
{
    if (!extraction_directory_was_there &&
        (ensure_directory(extraction_directory) ||
         (ensure_parent_directories(extraction_directory) && ensure_directory(extraction_directory)))) {
        hold_run_mark(extraction_directory);
    }
}

// Only a directory this run makes is this run's to delete. Asked through the
// long-path form, so that a long name is not missed.
void note_whether_directory_was_there()
{
    const wchar_t* probe =
        add_long_path_prefix(extraction_directory, long_extraction_directory, long_extraction_directory_capacity)
            ? long_extraction_directory
            : extraction_directory;
    extraction_directory_was_there = system_calls.get_file_attributes(probe) != INVALID_FILE_ATTRIBUTES;
    // A directory that is not there yet cannot hold the home directory.
    if (!extraction_directory_was_there) set_new_directory_root(extraction_directory);
}

// Reads the next record's name into record_name and its full path below the
// extraction directory into record_path; false at the end record.
bool read_record_path()
{
    if (!read_record_name(record_name, record_path_capacity)) return false;
    // A name whose path here cannot be held is one this payload cannot be
    // unpacked with: it is reported as damaged, not as a limit of ours.
    if (wide_length(extraction_directory) + 1 + wide_length(record_name) >= record_path_capacity) {
        fatal_decode_failed();
    }
    bounded_copy(record_path, record_path_capacity, extraction_directory);
    bounded_append_unit(record_path, record_path_capacity, L'\\');
    bounded_append(record_path, record_path_capacity, record_name);
    return true;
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

void unpack_payload()
{
    note_whether_directory_was_there();
    extraction_started.store(true);
    PHASE_MARK(loop_start);
    while (read_record_path()) {
        if (first_record_path[0] == 0) {
            bounded_copy(first_record_path, record_path_capacity, record_path);
            // Before anything is written: a program that could not be
            // started is not worth unpacking.
            require_startable_main_program();
            make_extraction_directory();
        }
        write_record_file(read_record_size());
    }
    // The child starts on closed files only; a failed close is a record's
    // failure, reported before anything about the frame's end.
    finish_record_closes();
    // Nothing runs on a frame that does not check out to its last byte.
    finish_payload_stream();
    const uint64_t decoder_window = payload_frame_window_size();
    close_payload_stream();
    // What the decoder gave back the deletion may spend on helper threads.
    limit_tree_deletion_helpers(helpers_for_freed_memory(decoder_window));
    PHASE_MARK(loop_end);
}

int run_nested_main_dll(int argc, wchar_t** argv)
{
    extraction_started.store(true);
    PHASE_MARK(loop_start);
    // No record, so no DLL: ending here keeps a further child from ever being
    // started with the same empty payload.
    if (!read_record_path()) fatal_system_error("Error, load DLL.", ERROR_FILE_NOT_FOUND);
    bounded_copy(first_record_path, record_path_capacity, record_path);
    return load_and_run_main_dll(argc, argv);
}

int extract_payload(launcher_role role, int argc, wchar_t** argv)
{
    if (role == launcher_role::nested) return run_nested_main_dll(argc, argv);
    unpack_payload();
    return 0;
}

void require_startable_main_program()
{
    if (main_is_executable == 0) return;
    if (wide_length(first_record_path) > startable_program_path_length) {
        fatal_unpacked_program_path_too_long(first_record_path, startable_program_path_length);
    }
}
