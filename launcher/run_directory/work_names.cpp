#include "launcher/run_directory/work_names.h"

#include <wchar.h>

#include "diagnostics/fatal.h"
#include "launcher/launcher_state.h"
#include "launcher/run_directory/process_liveness.h"
#include "launcher/run_directory/tree_deletion.h"
#include "paths/executable_path.h"
#include "paths/random_token_seed.h"
#include "paths/wide_buffer.h"
#include "runtime/system_calls.h"

namespace {

wchar_t suffix[48];

bool is_token_unit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'-' || c == L'_';
}

// Opens what path names without following a link, for a look at its name.
HANDLE open_for_check(const wchar_t* path)
{
    return system_calls.create_file(path, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// "\\?\" paths of any length the file system takes. On the heap, taken at
// the first use: a start that removes no work entries and checks no place
// (the default per-run start) never pays for them.
constexpr size_t long_path_capacity = 32768;
struct place_buffers {
    wchar_t dead_entry_path[long_path_capacity];
    wchar_t existing_part[long_path_capacity];
    wchar_t own_long_name[long_path_capacity];
    wchar_t final_name[long_path_capacity];
    wchar_t base_part[long_path_capacity];
    wchar_t base_long_name[long_path_capacity];
    wchar_t base_final_name[long_path_capacity];
    union {
        FILE_NAME_INFO info;
        unsigned char bytes[sizeof(FILE_NAME_INFO) + long_path_capacity * sizeof(wchar_t)];
    } handle_name;
};
place_buffers* held_place_buffers = nullptr;

place_buffers& buffers()
{
    if (held_place_buffers == nullptr) {
        held_place_buffers =
            static_cast<place_buffers*>(system_calls.heap_alloc(GetProcessHeap(), 0, sizeof(place_buffers)));
        if (held_place_buffers == nullptr) fatal_out_of_memory();
    }
    return *held_place_buffers;
}

}  // namespace

void remove_dead_work_entries(const wchar_t* path)
{
    const size_t length = wcslen(path);
    const wchar_t* const cut = wcsrchr(path, L'\\');
    if (cut == nullptr || length + 4 > long_path_capacity) return;
    wchar_t* const dead_entry_path = buffers().dead_entry_path;
    const size_t directory_length = static_cast<size_t>(cut - path) + 1;
    wmemcpy(dead_entry_path, path, length);
    wcscpy(dead_entry_path + length, L".{*");
    WIN32_FIND_DATAW entry;
    HANDLE listing =
        system_calls.find_first_file_ex(dead_entry_path, FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE) return;
    const size_t name_length = length - directory_length;
    do {
        // The name itself, then a work name's suffix of a start that ended.
        DWORD process = 0;
        if (wcslen(entry.cFileName) <= name_length ||
            CompareStringOrdinal(entry.cFileName, static_cast<int>(name_length), path + directory_length,
                                 static_cast<int>(name_length), TRUE) != CSTR_EQUAL ||
            !parse_work_name_suffix(entry.cFileName + name_length, &process) || process_may_run(process) ||
            directory_length + wcslen(entry.cFileName) + 1 > long_path_capacity) {
            continue;
        }
        wcscpy(dead_entry_path + directory_length, entry.cFileName);
        delete_tree_entry_at(dead_entry_path);
    } while (system_calls.find_next_file(listing, &entry));
    system_calls.find_close(listing);
}

const wchar_t* work_name_suffix()
{
    if (suffix[0] == 0) {
        wchar_t token[random_token_length + 1];
        make_random_token(token);
        swprintf(suffix, sizeof suffix / sizeof suffix[0], L".{%lu_%ls}",
                 static_cast<unsigned long>(GetCurrentProcessId()), token);
    }
    return suffix;
}

bool parse_work_name_suffix(const wchar_t* text, DWORD* process)
{
    if (text[0] != L'.' || text[1] != L'{') return false;
    unsigned long value = 0;
    size_t i = 2;
    for (; text[i] >= L'0' && text[i] <= L'9' && i < 14; ++i) value = value * 10 + (text[i] - L'0');
    if (i == 2) return false;
    if (text[i] == L'_') {
        size_t units = 0;
        for (++i; is_token_unit(text[i]) && units <= random_token_length; ++i) ++units;
        if (units != random_token_length) return false;
    }
    if (text[i] != L'}' || text[i + 1] != 0) return false;
    *process = static_cast<DWORD>(value);
    return true;
}

HANDLE create_work_file(const wchar_t* path)
{
    // CREATE_NEW fails on any name that exists, a link's too (one that leads
    // nowhere included): what it opens is a file made here and now.
    return system_calls.create_file(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
}

bool create_work_directory(const wchar_t* path, SECURITY_ATTRIBUTES* security)
{
    // An existing name, a link's included, is refused: never filled.
    if (!system_calls.create_directory(path, security)) return false;
    HANDLE made = open_for_check(path);
    if (made == INVALID_HANDLE_VALUE) return false;
    const bool ours = handle_holds_path(made, path);
    system_calls.close_handle(made);
    return ours;
}

bool move_work_entry(const wchar_t* from, const wchar_t* to, DWORD flags)
{
    HANDLE entry = open_for_check(from);
    if (entry == INVALID_HANDLE_VALUE) return false;
    // Held, sharing everything, through the rename: the checked entry is
    // the one at the name while the rename looks it up.
    const bool moved = handle_holds_path(entry, from) && system_calls.move_file_ex(from, to, flags) != FALSE;
    system_calls.close_handle(entry);
    return moved;
}

namespace {

// The length of "\\?\X:\" or "\\?\UNC\server\share\" at the front of a
// prefixed path: the part no link can stand in. 0 when it has neither form.
size_t root_length(const wchar_t* path)
{
    if (path[4] != 0 && path[5] == L':' && path[6] == L'\\') return 7;
    if (wcsncmp(path + 4, L"UNC\\", 4) != 0) return 0;
    size_t i = 8;
    for (int separators = 0; path[i] != 0; ++i) {
        if (path[i] == L'\\' && ++separators == 2) return i + 1;
    }
    return i;
}


// The long form of path (prefixed, as root_length reads it) into name
// (long_path_capacity units). Wine gives a prefixed path back as it is,
// short names and all: a result that may still hold one is asked again
// without the prefix where that form is short enough to be asked.
bool long_name_of(const wchar_t* path, wchar_t* name)
{
    const DWORD length = GetLongPathNameW(path, name, long_path_capacity);
    if (length == 0 || length >= long_path_capacity) return false;
    if (root_length(name) != 7 || length - 4 >= MAX_PATH || wcschr(name, L'~') == nullptr) return true;
    const DWORD rest = GetLongPathNameW(path + 4, name + 4, long_path_capacity - 4);
    return rest != 0 && rest < long_path_capacity - 4;
}

// The length of path without a trailing backslash (a root's).
size_t length_without_trailing_backslash(const wchar_t* path)
{
    size_t length = wide_length(path);
    if (length > 0 && path[length - 1] == L'\\') --length;
    return length;
}

// The name the system gives what opened leads to, in name (its length in
// *length): the whole final name; where Wine gives none (past 260 units), the
// name below its drive that the handle holds, and the drive's part of
// opened in front of it, so that both forms compare alike.
bool reached_name(const wchar_t* opened, wchar_t* name, size_t* length, place_buffers& place)
{
    HANDLE part =
        system_calls.create_file(opened, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (part == INVALID_HANDLE_VALUE) return false;
    DWORD reached = GetFinalPathNameByHandleW(part, name, long_path_capacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (reached == 0 || reached >= long_path_capacity) {
        reached = 0;
        const size_t root = root_length(opened);
        if (root > 0 && system_calls.get_file_information_by_handle_ex(part, FileNameInfo, &place.handle_name,
                                                                       sizeof place.handle_name)) {
            const size_t below = place.handle_name.info.FileNameLength / sizeof(wchar_t);
            if (root - 1 + below < long_path_capacity) {
                wmemcpy(name, opened, root - 1);
                wmemcpy(name + root - 1, place.handle_name.info.FileName, below);
                reached = static_cast<DWORD>(root - 1 + below);
                name[reached] = 0;
            }
        }
    }
    system_calls.close_handle(part);
    *length = reached;
    return reached != 0;
}

// Whether own_name, which begins with base_name, leads where base_name leads
// followed by the rest of own_name: no link stands below the base. Both are
// opened as whatever they lead to, and their names then tell where that is,
// drive and all (a folder of another volume, mounted here, is named below its
// own root).
bool reached_directly(const wchar_t* own_name, const wchar_t* base_name, place_buffers& place)
{
    const size_t base_length = length_without_trailing_backslash(base_name);
    const wchar_t* const rest = own_name + base_length;
    if (rest[0] != L'\\' || CompareStringOrdinal(own_name, static_cast<int>(base_length), base_name,
                                                 static_cast<int>(base_length), TRUE) != CSTR_EQUAL) {
        return false;
    }
    size_t reached = 0;
    size_t base_reached = 0;
    const bool named = reached_name(own_name, place.final_name, &reached, place) &&
                       reached_name(base_name, place.base_final_name, &base_reached, place);
    if (!named) return false;
    if (base_reached > 0 && place.base_final_name[base_reached - 1] == L'\\') --base_reached;
    return reached == base_reached + wide_length(rest) &&
           CompareStringOrdinal(place.final_name, static_cast<int>(base_reached), place.base_final_name,
                                static_cast<int>(base_reached), TRUE) == CSTR_EQUAL &&
           CompareStringOrdinal(place.final_name + base_reached, static_cast<int>(reached - base_reached), rest, -1,
                                TRUE) == CSTR_EQUAL;
}

}  // namespace

bool existing_part_is_direct(const wchar_t* path)
{
    place_buffers& place = buffers();
    wchar_t* const existing_part = place.existing_part;
    if (!add_long_path_prefix(path, existing_part, long_path_capacity)) return false;
    size_t base = root_length(existing_part);
    if (base == 0) return false;
    // Below the folder the template begins with, when path lies below it:
    // that folder is the user's (or the system's) to place, through a link
    // or on another drive as they like; a link put in below it is not.
    const size_t folder_units = extraction_folder_length;
    if (folder_units > 0 && folder_units < extraction_directory_capacity &&
        (extraction_directory[folder_units] == L'\\' || extraction_directory[folder_units] == 0)) {
        wmemcpy(place.base_part, extraction_directory, folder_units);
        place.base_part[folder_units] = 0;
        if (add_long_path_prefix(place.base_part, place.base_long_name, long_path_capacity)) {
            const size_t folder = wide_length(place.base_long_name);
            if (folder > base && existing_part[folder] == L'\\' &&
                CompareStringOrdinal(existing_part, static_cast<int>(folder), place.base_long_name,
                                     static_cast<int>(folder), TRUE) == CSTR_EQUAL) {
                base = folder;
            }
        }
    }
    size_t length = wide_length(existing_part);
    for (;;) {
        while (length > base && existing_part[length - 1] == L'\\') existing_part[--length] = 0;
        if (length <= base) return true;
        if (system_calls.get_file_attributes(existing_part) != INVALID_FILE_ATTRIBUTES) break;
        while (length > base && existing_part[length - 1] != L'\\') --length;
        existing_part[length] = 0;
    }
    wmemcpy(place.base_part, existing_part, base);
    place.base_part[base] = 0;
    // Short names in the path are no links: a path that does not agree as it
    // is written is compared again in its long form. Most paths hold no short
    // name, and their long form, which looks up each of their components,
    // is not needed.
    if (reached_directly(existing_part, place.base_part, place)) return true;
    return long_name_of(existing_part, place.own_long_name) && long_name_of(place.base_part, place.base_long_name) &&
           reached_directly(place.own_long_name, place.base_long_name, place);
}
