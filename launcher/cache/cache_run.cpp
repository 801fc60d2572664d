#include "launcher/cache/cache_run.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <windows.h>

#include "diagnostics/fatal.h"
#include "launcher/cache/cache_access.h"
#include "launcher/cache/cache_check.h"
#include "launcher/cache/cache_manifest.h"
#include "launcher/cache/cache_unpack.h"
#include "launcher/child/child_launch.h"
#include "launcher/launcher_state.h"
#include "launcher/run_directory/claimed_removal.h"
#include "launcher/run_directory/process_liveness.h"
#include "launcher/run_directory/run_mark.h"
#include "launcher/run_directory/tree_deletion.h"
#include "launcher/run_directory/work_names.h"
#include "launcher/unpack/main_dll.h"
#include "launcher/unpack/record_loop.h"
#include "launcher/unpack/unpack_progress.h"
#include "launcher/windows/window_thread.h"
#include "paths/directory_creation.h"
#include "paths/environment.h"
#include "paths/executable_path.h"
#include "paths/path_components.h"
#include "paths/path_template.h"
#include "paths/wide_buffer.h"
#include "payload/build_inputs.h"
#include "runtime/phase_timing.h"
#include "runtime/system_calls.h"

namespace {

// The sibling a first start fills before it renames it into place; empty
// when there is none to remove.
wchar_t unpack_directory[extraction_directory_capacity + 48];
constexpr size_t entry_path_capacity = extraction_directory_capacity + 64;
wchar_t entry_path[entry_path_capacity];
wchar_t retired_path[entry_path_capacity];
wchar_t parent_path[entry_path_capacity];
wchar_t stamp_product_name[1024];

// Set when this start unpacked records into the cache: a first start or a
// repair. Only such a start looks for other versions to remove.
bool unpacked_this_start = false;

// How many versions of one product keep their copies: this start's and the
// most recently unpacked others. Alternating starts of a few versions then
// all stay hits.
constexpr int kept_cache_versions = 3;
constexpr int looked_at_limit = 16;

// Other complete copies of this product, by when they were last unpacked or
// repaired (their directory's last write).
struct other_version {
    wchar_t name[MAX_PATH];
    ULONGLONG written;
};
other_version other_versions[looked_at_limit];

bool console_build()
{
    const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

// Switches this run to a fresh per-run directory.
bool fall_back(const char* reason)
{
    if (console_build()) {
        fprintf(stderr,
                "Note: the cache directory %ls cannot be used (%s); this run unpacks into a directory of "
                "its own.\n",
                extraction_directory, reason);
        fflush(stderr);
    }
    release_held_run_mark();
    // An unpacking window that shows stays for the run's own unpacking,
    // its bar from the start again.
    unpacked_bytes.store(0);
    run_template = cache_fallback_template;
    write_env_var(cache_fallback_variable, L"1");
    if (!expand_path_template(extraction_directory, run_template, extraction_directory_capacity,
                              &extraction_folder_length)) {
        fatal_template_expansion(run_template);
    }
    normalise_extraction_directory(extraction_directory);
    return false;
}

void remove_unpack_directory()
{
    if (unpack_directory[0] == 0) return;
    delete_directory_tree(unpack_directory);
    unpack_directory[0] = 0;
}

// The first start: a sibling of its own, filled, stamped and renamed into
// place. True when the cache directory exists afterwards (ours or a
// winner's).
bool unpack_first_copy()
{
    constexpr size_t capacity = sizeof unpack_directory / sizeof unpack_directory[0];
    bounded_copy(unpack_directory, capacity, extraction_directory);
    bounded_append(unpack_directory, capacity, work_name_suffix());
    // The cache's parent that this start makes, and its own directory (from
    // the moment it exists), get the administrators' access list when the
    // run is elevated: a later elevated start uses nothing else, and no one
    // else can put a link into the directory while it is filled.
    bounded_copy(parent_path, entry_path_capacity, extraction_directory);
    wchar_t* last = wcsrchr(parent_path, L'\\');
    if (last != nullptr) *last = L'\0';
    // A drive's root is never made.
    const bool parent_made = last != nullptr && last > parent_path && last[-1] != L':' &&
                             system_calls.get_file_attributes(parent_path) == INVALID_FILE_ATTRIBUTES;
    // Nothing is made below a link (the cache's top or product folder one).
    if (!existing_part_is_direct(unpack_directory) || !ensure_parent_directories(unpack_directory) ||
        (parent_made && !restrict_cache_directory_to_administrators(parent_path)) ||
        !create_work_directory(unpack_directory, cache_directory_security_for_this_token())) {
        unpack_directory[0] = 0;
        return false;
    }
    if (!unpack_cache_records(unpack_directory, false) || !write_cache_stamp(unpack_directory)) {
        remove_unpack_directory();
        return false;
    }
    // Never over another start's directory: the loser removes its own.
    const bool renamed = move_work_entry(unpack_directory, extraction_directory, 0);
    if (renamed) {
        unpack_directory[0] = 0;
        unpacked_this_start = true;
        return true;
    }
    remove_unpack_directory();
    return system_calls.get_file_attributes(extraction_directory) != INVALID_FILE_ATTRIBUTES;
}

bool is_hex_digits(const wchar_t* text, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const wchar_t c = text[i];
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
    }
    return true;
}

constexpr wchar_t retired_suffix[] = L".{old}";

// Removes an old version's directory that no run holds, renamed out of the
// way first unless an earlier start renamed it already.
void retire_directory(const wchar_t* path, bool renamed)
{
    if (!renamed) {
        bounded_copy(retired_path, entry_path_capacity, path);
        bounded_append(retired_path, entry_path_capacity, retired_suffix);
    }
    remove_claimed_directory(path, renamed ? nullptr : retired_path);
}

bool template_ends_in_payload_identity()
{
    const wchar_t* text = extraction_template;
    const size_t length = wide_length(text);
    constexpr wchar_t last[] = L"\\{PAYLOAD_ID}";
    constexpr size_t last_length = sizeof last / sizeof last[0] - 1;
    return length > last_length && _wcsicmp(text + length - last_length, last) == 0;
}

}  // namespace

bool prepare_cache_directory()
{
    PHASE_MARK(check_start);
    read_cache_manifest();
    DWORD attributes = system_calls.get_file_attributes(extraction_directory);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        start_unpack_window_thread();
        if (!unpack_first_copy()) return fall_back("it cannot be written");
        attributes = system_calls.get_file_attributes(extraction_directory);
    }
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return fall_back("it is not a directory of its own");
    }
    if (!existing_part_is_direct(extraction_directory)) {
        return fall_back("a link stands in its path");
    }
    if (!cache_directory_fits_this_token(extraction_directory)) {
        return fall_back("this run is elevated and others than the administrators can write to it");
    }
    // Held before the check: from here on no start of a newer version takes
    // the directory away. A mark that no run can hold (a directory, a link)
    // is removed as the link-safe deletion can.
    bool held = hold_run_mark(extraction_directory);
    if (held && !held_run_mark_is_plain()) {
        release_held_run_mark();
        held = false;
    }
    if (!held) {
        if (!remove_unusable_run_mark(extraction_directory)) {
            return fall_back("a link or directory stands where its run mark belongs and cannot be removed");
        }
        if (!hold_run_mark(extraction_directory) || !held_run_mark_is_plain()) {
            return fall_back("its run mark cannot be held");
        }
    }
    cache_check_result check = check_cached_copy(extraction_directory);
    // What stands where a file or directory of the copy belongs and is of
    // another kind goes, a link as the link; then the copy is checked again.
    if (check.misplaced != 0) {
        if (!remove_misplaced_entries(extraction_directory)) {
            return fall_back(check.holds_link ? "a link stands in it that cannot be removed"
                                              : "an entry of the wrong kind stands in it and cannot be removed");
        }
        check = check_cached_copy(extraction_directory);
        if (check.misplaced != 0) return fall_back("an entry of the wrong kind stands in it");
    }
    if (check.all_sound && check.stamp_current) return true;
    if (!check.all_sound) start_unpack_window_thread();
    if (!check.all_sound && !unpack_cache_records(extraction_directory, true)) {
        return fall_back("a damaged file cannot be replaced");
    }
    if (!check.all_sound) unpacked_this_start = true;
    if (!write_cache_stamp(extraction_directory)) return fall_back("its stamp cannot be written");
    return true;
}

void choose_nested_cache_directory()
{
    if (read_env_var(cache_fallback_variable) == nullptr) return;
    run_template = cache_fallback_template;
    if (!expand_path_template(extraction_directory, run_template, extraction_directory_capacity,
                              &extraction_folder_length)) {
        fatal_template_expansion(run_template);
    }
    normalise_extraction_directory(extraction_directory);
}

void remove_old_cache_versions()
{
    if (!unpacked_this_start || !template_ends_in_payload_identity()) return;
    // The parent, and this payload's own name in it.
    wchar_t* last = last_backslash(extraction_directory);
    if (last == nullptr) return;
    const wchar_t* own_name = last + 1;
    const size_t parent_length = static_cast<size_t>(last - extraction_directory);
    if (parent_length + 3 >= entry_path_capacity) return;
    wmemcpy(entry_path, extraction_directory, parent_length);
    wcscpy(entry_path + parent_length, L"\\*");
    WIN32_FIND_DATAW entry;
    HANDLE listing =
        system_calls.find_first_file_ex(entry_path, FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE) return;
    int looked_at = 0;
    int others = 0;
    do {
        constexpr DWORD not_plain = FILE_ATTRIBUTE_REPARSE_POINT;
        const wchar_t* name = entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (entry.dwFileAttributes & not_plain) != 0 ||
            wide_length(name) < payload_identity_digits || !is_hex_digits(name, payload_identity_digits)) {
            continue;
        }
        if (++looked_at > looked_at_limit) break;
        entry_path[parent_length] = L'\\';
        entry_path[parent_length + 1] = L'\0';
        bounded_append(entry_path, entry_path_capacity, name);
        const wchar_t* suffix = name + payload_identity_digits;
        DWORD process = 0;
        if (suffix[0] == 0) {
            // Another payload's complete copy, of this product only.
            if (wcscmp(name, own_name) != 0 && wide_length(name) < MAX_PATH &&
                read_stamp_product(entry_path, stamp_product_name, 1024) &&
                wcscmp(stamp_product_name, product_name) == 0) {
                other_version& other = other_versions[others++];
                wcscpy(other.name, name);
                other.written = static_cast<ULONGLONG>(entry.ftLastWriteTime.dwHighDateTime) << 32 |
                                entry.ftLastWriteTime.dwLowDateTime;
            }
        } else if (wcscmp(suffix, retired_suffix) == 0) {
            retire_directory(entry_path, true);
        } else if (parse_work_name_suffix(suffix, &process) && !process_may_run(process)) {
            // What a killed first start left: never renamed into place.
            delete_directory_tree(entry_path);
        }
    } while (system_calls.find_next_file(listing, &entry));
    system_calls.find_close(listing);
    // Newest first; the oldest beyond the kept number go.
    for (int i = 1; i < others; ++i) {
        for (int j = i; j > 0 && other_versions[j].written > other_versions[j - 1].written; --j) {
            const other_version moved = other_versions[j];
            other_versions[j] = other_versions[j - 1];
            other_versions[j - 1] = moved;
        }
    }
    for (int i = kept_cache_versions - 1; i < others; ++i) {
        entry_path[parent_length] = L'\\';
        entry_path[parent_length + 1] = L'\0';
        bounded_append(entry_path, entry_path_capacity, other_versions[i].name);
        retire_directory(entry_path, false);
    }
}

int run_cached_application(int argc, wchar_t** argv)
{
    set_application_variables(argv);
    // The runtime keeps a copy of the environment from the process start;
    // the nested instance's copy would have held these two.
    const char* names[] = {directory_variable, original_argv0_variable};
    for (const char* name : names) {
        const wchar_t* value = read_env_var(name);
        const size_t length = strlen(name) + 1 + (value != nullptr ? wide_length(value) : 0) + 1;
        wchar_t* assignment = static_cast<wchar_t*>(malloc(length * sizeof(wchar_t)));
        if (assignment == nullptr) fatal_out_of_memory();
        assignment[0] = L'\0';
        append_ascii(name, assignment, length);
        bounded_append_unit(assignment, length, L'=');
        if (value != nullptr) bounded_append(assignment, length, value);
        _wputenv(assignment);
    }
    if (cached_record_count == 0) fatal_system_error("Error, load DLL.", ERROR_FILE_NOT_FOUND);
    // The arguments as the nested instance has them: the launcher's own split
    // of the command line (the one its re-quoted line gives back), not the
    // runtime's, which reads doubled quotes inside quotes otherwise; argument
    // 0 the module path. The vector is never released.
    (void)argc;
    int count = 0;
    wchar_t** split = system_calls.command_line_to_argv(GetCommandLineW(), &count);
    if (split == nullptr) internal_limit_stop();
    if (count < 1) count = 1;
    wchar_t** arguments = static_cast<wchar_t**>(malloc((static_cast<size_t>(count) + 1) * sizeof(wchar_t*)));
    if (arguments == nullptr) fatal_out_of_memory();
    arguments[0] = const_cast<wchar_t*>(module_path());
    for (int i = 1; i < count; ++i) {
        arguments[i] = split[i];
    }
    arguments[count] = nullptr;
    bounded_copy(first_record_path, record_path_capacity, extraction_directory);
    bounded_append_unit(first_record_path, record_path_capacity, L'\\');
    bounded_append(first_record_path, record_path_capacity, cached_records[0].name);
    return load_and_run_main_dll(count, arguments);
}

void choose_cached_main_program()
{
    if (cached_record_count == 0) fatal_system_error("Error, load DLL.", ERROR_FILE_NOT_FOUND);
    bounded_copy(first_record_path, record_path_capacity, extraction_directory);
    bounded_append_unit(first_record_path, record_path_capacity, L'\\');
    bounded_append(first_record_path, record_path_capacity, cached_records[0].name);
    require_startable_main_program();
}

void clean_up_cache_after_fatal_exit()
{
    close_unpack_window();
    // A repair writes beside the record, in the cache itself: its half-written
    // file goes with the start.
    close_open_record_file(true);
    remove_unpack_directory();
}
