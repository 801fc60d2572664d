#include "launcher/role.h"

#include <errno.h>
#include <wchar.h>

#include <windows.h>
#include <psapi.h>

#include "paths/environment.h"
#include "paths/executable_path.h"

namespace {

// Room for the longest path the system can report, so a parent stored at a
// long path is never seen truncated (which would make every child start a
// further child).
constexpr DWORD parent_image_path_capacity = 32768;

constexpr DWORD parent_query_access = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

// True when the marker is wholly a decimal number in range (leading blanks
// and one sign, as wcstol reads them).
bool parse_marker(const wchar_t* marker, long& number)
{
    wchar_t* end = nullptr;
    errno = 0;
    number = wcstol(marker, &end, 10);
    return errno != ERANGE && end != marker && *end == 0;
}

}  // namespace

bool validate_parent_marker()
{
    const wchar_t* marker = read_env_var(parent_marker_variable);
    if (marker == nullptr) {
        return false;
    }
    long number = 0;
    if (!parse_marker(marker, number)) {
        return false;
    }
    HANDLE parent = OpenProcess(parent_query_access, FALSE, static_cast<DWORD>(number));
    if (parent == nullptr) {
        return false;
    }

    bool same_executable = false;
    wchar_t parent_image_path[parent_image_path_capacity];
    parent_image_path[0] = 0;
    if (K32GetModuleFileNameExW(parent, nullptr, parent_image_path, parent_image_path_capacity) != 0) {
        normalise_executable_path(parent_image_path, parent_image_path_capacity);
        const wchar_t* own_path = own_executable_path(path_form::resolved);
        same_executable = wcscmp(parent_image_path, own_path) == 0;
    }
    CloseHandle(parent);
    return same_executable;
}
