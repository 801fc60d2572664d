// The tree deletion as it was before it went through checked handles: each
// entry decided from its listing and deleted by name. Kept for the
// benchmark only, as the reference the deletion's cost is measured against;
// it is unsafe where a name leads out of the tree (a host link under Wine).
#include "bench/by_name_tree_deletion.h"

#include <windows.h>

#include "paths/executable_path.h"
#include "paths/wide_buffer.h"
#include "runtime/system_calls.h"

namespace {

// The longest path the file system takes through "\\?\", and so the deepest
// tree it can hold: every level adds a backslash and at least one unit.
constexpr size_t tree_path_capacity = 32768;
constexpr size_t max_tree_depth = tree_path_capacity / 2;

bool is_dot_entry(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

bool begins_with(const wchar_t* text, const wchar_t* prefix)
{
    for (; *prefix != L'\0'; ++text, ++prefix) {
        if (*text != *prefix) return false;
    }
    return true;
}

// True when a prefixed path, without a final backslash, names something
// below a volume: "\\?\X:\dir" does, "\\?\X:" and "\\?\UNC\server\share" do
// not. A whole drive or share is never deleted.
bool names_below_a_root(const wchar_t* path)
{
    const wchar_t* rest = path + 4;  // past "\\?\" or "\\.\"
    int root_components = begins_with(rest, L"UNC\\") ? 3 : 1;
    for (; *rest != L'\0'; ++rest) {
        if (*rest == L'\\' && --root_components == 0) return rest[1] != L'\0';
    }
    return false;
}

bool append_component(wchar_t* path, size_t& length, const wchar_t* name)
{
    const size_t name_length = wide_length(name);
    if (length + 1 + name_length + 1 > tree_path_capacity) return false;
    path[length] = L'\\';
    for (size_t i = 0; i <= name_length; ++i) path[length + 1 + i] = name[i];
    length += 1 + name_length;
    return true;
}

void cut_component(wchar_t* path, size_t& length)
{
    while (length > 0 && path[length - 1] != L'\\') --length;
    if (length > 0) --length;
    path[length] = L'\0';
}

// Starts listing the directory that path names; path is left as it was.
HANDLE open_listing(wchar_t* path, size_t length, WIN32_FIND_DATAW& entry)
{
    if (length + 3 > tree_path_capacity) return INVALID_HANDLE_VALUE;
    path[length] = L'\\';
    path[length + 1] = L'*';
    path[length + 2] = L'\0';
    // Basic information (no short names) in large batches: the fastest listing.
    HANDLE listing = system_calls.find_first_file_ex(path, FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                                     FIND_FIRST_EX_LARGE_FETCH);
    path[length] = L'\0';
    return listing;
}

void delete_file_entry(const wchar_t* path, DWORD attributes)
{
    // DeleteFileW refuses a read-only file; the file goes anyway, so its
    // other attributes need not be kept.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        system_calls.set_file_attributes(path, FILE_ATTRIBUTE_NORMAL);
    }
    system_calls.delete_file(path);
}

// Removes an empty directory, or a directory link as the link itself.
bool remove_directory_entry(const wchar_t* path)
{
    if (system_calls.remove_directory(path)) return true;
    // A read-only directory is refused as a read-only file is.
    if (GetLastError() != ERROR_ACCESS_DENIED) return false;
    const DWORD attributes = system_calls.get_file_attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
    system_calls.set_file_attributes(path, FILE_ATTRIBUTE_NORMAL);
    return system_calls.remove_directory(path) != FALSE;
}

}  // namespace

bool delete_directory_tree_by_name(const wchar_t* directory)
{
    wchar_t path[tree_path_capacity];
    if (!add_long_path_prefix(directory, path, tree_path_capacity)) return false;
    size_t length = wide_length(path);
    while (length > 4 && path[length - 1] == L'\\') path[--length] = L'\0';
    if (!names_below_a_root(path)) return false;

    const DWORD attributes = system_calls.get_file_attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;  // a file there is not ours
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return remove_directory_entry(path);

    // One open listing per level, deepest last; path names the directory of
    // the deepest level. Iterative, so that no depth can exhaust a stack.
    HANDLE levels[max_tree_depth];
    size_t depth = 0;
    WIN32_FIND_DATAW entry;
    HANDLE listing = open_listing(path, length, entry);
    if (listing == INVALID_HANDLE_VALUE) return remove_directory_entry(path);
    levels[depth++] = listing;
    bool have_entry = true;

    for (;;) {
        if (!have_entry) {
            // This level is listed to its end: the directory should be empty.
            system_calls.find_close(levels[--depth]);
            const bool removed = remove_directory_entry(path);
            if (depth == 0) return removed;
            cut_component(path, length);
            have_entry = system_calls.find_next_file(levels[depth - 1], &entry) != FALSE;
            continue;
        }
        if (!is_dot_entry(entry.cFileName) && append_component(path, length, entry.cFileName)) {
            const DWORD kind = entry.dwFileAttributes;
            if ((kind & FILE_ATTRIBUTE_DIRECTORY) != 0 && (kind & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                HANDLE below = depth < max_tree_depth ? open_listing(path, length, entry) : INVALID_HANDLE_VALUE;
                if (below != INVALID_HANDLE_VALUE) {
                    levels[depth++] = below;  // entry now holds the first entry below
                    continue;
                }
                remove_directory_entry(path);
            } else if ((kind & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                remove_directory_entry(path);  // a directory link: never followed
            } else {
                delete_file_entry(path, kind);  // a file link is deleted as the link too
            }
            cut_component(path, length);
        }
        have_entry = system_calls.find_next_file(levels[depth - 1], &entry) != FALSE;
    }
}
