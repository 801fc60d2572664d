#include "launcher/run_directory/work_names.h"

#include <wchar.h>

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

// A "\\?\" path of any length the file system takes.
constexpr size_t dead_entry_path_capacity = 32768;
wchar_t dead_entry_path[dead_entry_path_capacity];

// A start with that id runs, or may: only a clear "no such process" (or a
// process that has ended and is only held open) counts as ended.
bool starter_may_run(DWORD process_id)
{
    if (process_id == 0) return true;
    HANDLE process = system_calls.open_process(SYNCHRONIZE, FALSE, process_id);
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool running = system_calls.wait_for_single_object(process, 0) != WAIT_OBJECT_0;
    CloseHandle(process);
    return running;
}

}  // namespace

void remove_dead_work_entries(const wchar_t* path)
{
    const size_t length = wcslen(path);
    const wchar_t* const cut = wcsrchr(path, L'\\');
    if (cut == nullptr || length + 4 > dead_entry_path_capacity) return;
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
            !parse_work_name_suffix(entry.cFileName + name_length, &process) || starter_may_run(process) ||
            directory_length + wcslen(entry.cFileName) + 1 > dead_entry_path_capacity) {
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

constexpr size_t direct_check_capacity = 32768;
wchar_t existing_part[direct_check_capacity];
wchar_t final_name[direct_check_capacity];
union {
    FILE_NAME_INFO info;
    unsigned char bytes[sizeof(FILE_NAME_INFO) + direct_check_capacity * sizeof(wchar_t)];
} handle_name;
wchar_t own_long_name[direct_check_capacity];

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

}  // namespace

bool existing_part_is_direct(const wchar_t* path)
{
    if (!add_long_path_prefix(path, existing_part, direct_check_capacity)) return false;
    const size_t root = root_length(existing_part);
    if (root == 0) return false;
    size_t length = wide_length(existing_part);
    for (;;) {
        while (length > root && existing_part[length - 1] == L'\\') existing_part[--length] = 0;
        if (length <= root) return true;
        if (system_calls.get_file_attributes(existing_part) != INVALID_FILE_ATTRIBUTES) break;
        while (length > root && existing_part[length - 1] != L'\\') --length;
        existing_part[length] = 0;
    }
    // Short names in the path are no links: compared in their long form.
    const DWORD own = GetLongPathNameW(existing_part, own_long_name, direct_check_capacity);
    if (own == 0 || own >= direct_check_capacity) return false;
    const size_t own_root = root_length(own_long_name);
    if (own_root == 0 || own_root > own) return false;
    // Opened as whatever it leads to: the name then tells where that is.
    HANDLE part = system_calls.create_file(own_long_name, FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (part == INVALID_HANDLE_VALUE) return false;
    // The whole name, drive and all: a folder of another volume, mounted
    // here, is named below its own root. Wine gives no final name past 260
    // units: there the name the handle holds below its drive stands in.
    DWORD reached_length =
        GetFinalPathNameByHandleW(part, final_name, direct_check_capacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    const wchar_t* reached = final_name;
    const wchar_t* expected = own_long_name;
    if (reached_length == 0 || reached_length >= direct_check_capacity) {
        reached_length = 0;
        if (system_calls.get_file_information_by_handle_ex(part, FileNameInfo, &handle_name, sizeof handle_name)) {
            reached = handle_name.info.FileName;
            reached_length = handle_name.info.FileNameLength / sizeof(wchar_t);
            expected = own_long_name + own_root - 1;
        }
    }
    system_calls.close_handle(part);
    if (reached_length == 0 || reached_length >= direct_check_capacity) return false;
    return CompareStringOrdinal(reached, static_cast<int>(reached_length), expected, -1, TRUE) == CSTR_EQUAL;
}
