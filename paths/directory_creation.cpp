#include "paths/directory_creation.h"

#include <stdint.h>
#include <wchar.h>

#include <windows.h>

#include "diagnostics/fatal.h"
#include "paths/path_template.h"
#include "paths/wide_buffer.h"
#include "runtime/phase_timing.h"
#include "runtime/system_calls.h"

namespace {

// Units of a directory path, terminator included.
constexpr size_t directory_path_capacity = 4096;

const wchar_t home_template[] = L"{HOME}";

// Heap copies of directories created or found to exist, unit for unit as
// requested. Never released: they live as long as the process. Entry 0 is the
// home directory's: taken at the first request, filled when the home
// directory is looked up (null until then).
wchar_t* known_directories[known_directory_limit];
size_t known_directory_lengths[known_directory_limit];  // units, without the terminator
int32_t known_directory_total = 0;
bool home_looked_up = false;

// A directory that did not exist when the run began: neither it nor anything
// below it can be the home directory, so requests there need no lookup.
wchar_t new_directory_root[directory_path_capacity];
size_t new_directory_root_length = 0;

// A copy that cannot be allocated is simply not remembered: the request still
// succeeds, and a later one asks the system again.
void remember_directory(const wchar_t* path)
{
    if (known_directory_total >= static_cast<int32_t>(known_directory_limit)) {
        return;
    }
    wchar_t* copy = _wcsdup(path);
    if (copy != nullptr) {
        known_directory_lengths[known_directory_total] = wide_length(copy);
        known_directories[known_directory_total++] = copy;
    }
}

// The home directory counts as existing, so the climb never tries to make it
// or anything above it. It is looked up only for a request that could be the
// home directory: the lookup reads the environment and checks the folder, and
// where that gives no sure answer it loads shell32 (and under it user32 and
// gdi32, some 30 ms under Wine).
void look_up_home_directory()
{
    wchar_t home[directory_path_capacity];
    if (!expand_path_template(home, home_template, directory_path_capacity)) {
        fatal_template_expansion(home_template);
    }
    // A copy that cannot be allocated leaves the slot empty, and the next
    // request that needs it looks again.
    wchar_t* copy = _wcsdup(home);
    if (copy != nullptr) {
        known_directory_lengths[0] = wide_length(copy);
        known_directories[0] = copy;
        home_looked_up = true;
    }
}

bool is_at_or_below_new_root(const wchar_t* path)
{
    if (new_directory_root_length == 0) {
        return false;
    }
    for (size_t index = 0; index < new_directory_root_length; ++index) {
        if (path[index] != new_directory_root[index]) {
            return false;
        }
    }
    const wchar_t next = path[new_directory_root_length];
    return next == L'\0' || next == L'\\';
}

// Whole-string equality, tested on the lengths first and then from the last
// unit back: every entry below the extraction directory shares its long
// prefix, so a difference shows within a few units from the end. Compared
// front to back, the scans of a full cache took some 0.35 s of the 0.78 s of
// directory creation for a payload of 10,000 files in 2,110 directories.
bool same_path(const wchar_t* entry, size_t entry_length, const wchar_t* path, size_t length)
{
    if (entry_length != length) {
        return false;
    }
    for (size_t index = length; index > 0; --index) {
        if (entry[index - 1] != path[index - 1]) {
            return false;
        }
    }
    return true;
}

bool is_known_directory(const wchar_t* path)
{
    const size_t length = wide_length(path);
    for (int32_t index = 0; index < known_directory_total; ++index) {
        if (known_directories[index] != nullptr &&
            same_path(known_directories[index], known_directory_lengths[index], path, length)) {
            return true;
        }
    }
    return false;
}

// Cuts path at its last backslash at index 1 or later; returns the index of
// that backslash, or 0 when there is none (a backslash at index 0 is never
// used, so 0 cannot be a cut).
size_t cut_at_last_backslash(wchar_t* path, size_t length)
{
    for (size_t index = length; index > 1;) {
        --index;
        if (path[index] == L'\\') {
            path[index] = L'\0';
            return index;
        }
    }
    return 0;
}

}  // namespace

bool ensure_directory(const wchar_t* path)
{
    if (known_directory_total == 0) {
        known_directory_total = 1;  // the home directory's entry
    }
    if (!home_looked_up && !is_at_or_below_new_root(path)) {
        look_up_home_directory();
    }
    if (is_known_directory(path)) {
        return true;
    }
    // A bare drive ("D:") exists if anything below it can; it is not cached.
    if (path[0] != L'\0' && path[1] == L':' && path[2] == L'\0') {
        return true;
    }
    PHASE_COUNT(directory_calls);
    if (!system_calls.create_directory(path, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
    }
    remember_directory(path);
    return true;
}

// Each level tries its directory first and, only when that fails, has the
// parents made and tries once more. Written as a loop over the cut positions
// in one work copy, with the same order of calls as the recursion: first
// attempts from the deepest parent upwards until one succeeds or no parent is
// left, then second attempts back down. A path of 4,095 units can have
// thousands of levels; this needs no stack per level.
bool ensure_parent_directories(const wchar_t* path)
{
    wchar_t work[directory_path_capacity];
    bounded_copy(work, directory_path_capacity, path);

    // cuts[i] is where level i + 1 was cut; levels counts the levels whose
    // first attempt failed.
    uint16_t cuts[directory_path_capacity];
    size_t levels = 0;
    size_t length = wide_length(work);
    for (;;) {
        const size_t cut = cut_at_last_backslash(work, length);
        if (cut == 0) {
            if (levels == 0) {
                return true;  // the path has no parent part
            }
            break;
        }
        if (ensure_directory(work)) {
            if (levels == 0) {
                return true;
            }
            work[cut] = L'\\';  // back to the deepest level that failed
            break;
        }
        cuts[levels++] = static_cast<uint16_t>(cut);
        length = cut;
    }

    bool result = false;
    while (levels > 0) {
        result = ensure_directory(work);
        --levels;
        work[cuts[levels]] = L'\\';
    }
    return result;
}

size_t known_directory_count()
{
    return static_cast<size_t>(known_directory_total);
}

void set_new_directory_root(const wchar_t* directory)
{
    new_directory_root_length = 0;
    if (directory == nullptr || directory[0] == L'\0') {
        return;
    }
    bounded_copy(new_directory_root, directory_path_capacity, directory);
    new_directory_root_length = wide_length(new_directory_root);
}

void forget_known_directories()
{
    known_directory_total = 0;
    known_directories[0] = nullptr;
    home_looked_up = false;
    new_directory_root_length = 0;
}
