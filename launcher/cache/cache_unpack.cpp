#include "launcher/cache/cache_unpack.h"

#include <stdint.h>
#include <string.h>
#include <wchar.h>

#include <windows.h>

#include "diagnostics/fatal.h"
#include "launcher/cache/cache_manifest.h"
#include "launcher/launcher_state.h"
#include "launcher/run_directory/tree_deletion.h"
#include "launcher/run_directory/work_names.h"
#include "launcher/unpack/record_loop.h"
#include "launcher/unpack/unpack_progress.h"
#include "paths/directory_creation.h"
#include "paths/wide_buffer.h"
#include "payload/payload_data.h"
#include "payload/payload_stream.h"
#include "payload/record_reading.h"
#include "rules/content_digest.h"
#include "rules/record_codec.h"
#include "runtime/system_calls.h"

namespace {

unsigned char chunk[record_chunk_size];
wchar_t work_path[record_path_capacity + 48];
constexpr size_t work_path_capacity = sizeof work_path / sizeof work_path[0];

void skip_record(uint64_t size)
{
    while (size != 0) {
        const DWORD step = size < record_chunk_size ? static_cast<DWORD>(size) : record_chunk_size;
        read_payload_bytes(chunk, step);
        // A repair passes over the sound files: the bar moves past them too.
        note_bytes_written(step);
        size -= step;
    }
}

// Removes the file that handle holds (one this run made) and closes it:
// through the handle, so nothing that took its name meanwhile goes.
void discard_written_file(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition = {TRUE};
    system_calls.set_file_information_by_handle(file, FileDispositionInfo, &disposition, sizeof disposition);
    system_calls.close_handle(file);
}

// Writes the next size bytes of the stream to path, a name where nothing
// may stand yet. False when the file cannot be made or written (a file this
// run made is then removed); a digest that is not the manifest's is the
// decode failure.
bool write_record(const wchar_t* path, const cached_record& record)
{
    if (!ensure_parent_directories(path)) return false;
    HANDLE file = create_work_file(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    open_record_file = file;
    content_digest_state digest;
    start_content_digest(digest);
    uint64_t size = record.size;
    bool wrote = true;
    while (size != 0) {
        const DWORD step = size < record_chunk_size ? static_cast<DWORD>(size) : record_chunk_size;
        read_payload_bytes(chunk, step);
        add_to_content_digest(digest, chunk, step);
        DWORD written = 0;
        if (!system_calls.write_file(file, chunk, step, &written, nullptr) || written != step) {
            wrote = false;
            break;
        }
        note_bytes_written(step);
        size -= step;
    }
    open_record_file = INVALID_HANDLE_VALUE;
    if (!wrote) {
        discard_written_file(file);
        return false;
    }
    unsigned char result[content_digest_size];
    finish_content_digest(digest, result);
    if (memcmp(result, record.digest, content_digest_size) != 0) {
        discard_written_file(file);
        fatal_decode_failed();
    }
    system_calls.close_handle(file);
    return true;
}

}  // namespace

bool unpack_cache_records(const wchar_t* directory, bool only_unsound)
{
    check_payload_header();
    open_payload_stream(payload_data + payload_header_size, payload_frame_size(payload_size));
    bool written = true;
    size_t index = 0;
    const wchar_t* suffix = work_name_suffix();
    while (written && read_record_name(record_name, record_path_capacity)) {
        // The manifest and the payload must agree name by name and size by size.
        if (index >= cached_record_count || wcscmp(record_name, cached_records[index].name) != 0) {
            fatal_decode_failed();
        }
        const cached_record& record = cached_records[index++];
        if (read_record_size() != record.size) fatal_decode_failed();
        if (only_unsound && record.sound) {
            skip_record(record.size);
            continue;
        }
        bounded_copy(record_path, record_path_capacity, directory);
        bounded_append_unit(record_path, record_path_capacity, L'\\');
        bounded_append(record_path, record_path_capacity, record_name);
        if (!only_unsound) {
            written = write_record(record_path, record);
            continue;
        }
        // Beside its place (where a killed repair may have left its own),
        // then renamed into it: a start that reads the file
        // meanwhile sees the old one or the new one, never half of one.
        remove_dead_work_entries(record_path);
        bounded_copy(work_path, work_path_capacity, record_path);
        bounded_append(work_path, work_path_capacity, suffix);
        written = write_record(work_path, record);
        if (written && !move_work_entry(work_path, record_path, MOVEFILE_REPLACE_EXISTING)) {
            delete_tree_entry_at(work_path);
            written = false;
        }
    }
    if (written) {
        if (index != cached_record_count) fatal_decode_failed();
        finish_payload_stream();
    }
    close_payload_stream();
    return written;
}
