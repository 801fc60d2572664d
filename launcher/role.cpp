#include "launcher/role.h"

#include <errno.h>
#include <wchar.h>

#include <windows.h>
#include <psapi.h>

#include "diagnostics/fatal.h"
#include "paths/environment.h"
#include "paths/executable_path.h"
#include "runtime/system_calls.h"

namespace {

// Room for the longest path the system can report, so a parent stored at a
// long path is never seen truncated (which would make every child start a
// further child).
constexpr DWORD parent_image_path_capacity = 32768;

// Query and memory read: K32GetModuleFileNameExW reads the image name from
// the parent's own memory.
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

enum class image_query { read, no_such_process, unreadable };

// The image path of process id into path. First through the query that needs
// only limited information: the system answers it from the image it mapped,
// in one call, without reading the parent's memory (several calls through
// the server under Wine). A parent that cannot be asked so is asked once more
// through its module list, read from its memory.
image_query read_process_image(DWORD id, wchar_t* path)
{
    path[0] = L'\0';
    HANDLE process = system_calls.open_process(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    const DWORD open_error = process == nullptr ? GetLastError() : ERROR_SUCCESS;
    if (process != nullptr) {
        DWORD size = parent_image_path_capacity;
        const BOOL read = system_calls.query_full_process_image_name(process, 0, path, &size);
        CloseHandle(process);
        if (read && size != 0 && size < parent_image_path_capacity) {
            return image_query::read;
        }
    }
    process = system_calls.open_process(parent_query_access, FALSE, id);
    if (process == nullptr) {
        // Opened neither way, and not for want of rights: there is no such process.
        const DWORD error = GetLastError();
        const bool denied = error == ERROR_ACCESS_DENIED || open_error == ERROR_ACCESS_DENIED;
        path[0] = L'\0';
        return denied ? image_query::unreadable : image_query::no_such_process;
    }
    const DWORD length = system_calls.get_module_file_name_ex(process, nullptr, path, parent_image_path_capacity);
    CloseHandle(process);
    if (length != 0 && length < parent_image_path_capacity) {
        return image_query::read;
    }
    path[0] = L'\0';
    return image_query::unreadable;
}

// The id of the process that created this one, as the system recorded it.
bool own_parent_id(DWORD& id)
{
    struct basic_information {
        LONG exit_status;
        void* peb;
        ULONG_PTR affinity_mask;
        LONG base_priority;
        ULONG_PTR unique_process_id;
        ULONG_PTR inherited_from_unique_process_id;
    };
    using query_function = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto query = ntdll == nullptr ? nullptr
                                  : reinterpret_cast<query_function>(
                                        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")));
    basic_information information = {};
    constexpr int process_basic_information = 0;
    if (query == nullptr ||
        query(GetCurrentProcess(), process_basic_information, &information, sizeof information, nullptr) < 0) {
        return false;
    }
    id = static_cast<DWORD>(information.inherited_from_unique_process_id);
    return true;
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
    const DWORD marked_id = static_cast<DWORD>(number);

    wchar_t parent_image_path[parent_image_path_capacity];
    switch (read_process_image(marked_id, parent_image_path)) {
    case image_query::no_such_process:
        return false;
    case image_query::read: {
        // A parent starts its child from its own module path, so the child's
        // own path is most often the very same text, which names the same
        // file: only paths that differ are resolved, which opens both.
        if (wcscmp(parent_image_path, own_executable_path(path_form::plain)) == 0) return true;
        normalise_executable_path(parent_image_path, parent_image_path_capacity);
        const wchar_t* own_path = own_executable_path(path_form::resolved);
        return wcscmp(parent_image_path, own_path) == 0;
    }
    case image_query::unreadable:
        break;
    }
    // A running process whose image cannot be read. Taking the extracting
    // role here would make every child of an extracting instance extract
    // again, without end. The child of an extracting instance is always
    // marked with the id of the process that created it; any other marked
    // process is some other program's, and this one extracts.
    DWORD parent_id = 0;
    if (!own_parent_id(parent_id)) {
        fatal_parent_not_identified();
    }
    return parent_id == marked_id;
}
