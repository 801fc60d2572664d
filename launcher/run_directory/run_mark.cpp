// The in-use mark of an extraction directory.
#include "launcher/run_directory/run_mark.h"

#include "launcher/run_directory/tree_deletion.h"
#include "paths/executable_path.h"
#include "paths/path_components.h"
#include "paths/wide_buffer.h"
#include "rules/record_name_rule.h"
#include "runtime/system_calls.h"

namespace {

constexpr bool same_as_reserved_record_name()
{
    size_t i = 0;
    for (; run_mark_record_name[i] != 0; ++i) {
        if (run_mark_file_name[i] != static_cast<wchar_t>(run_mark_record_name[i])) return false;
    }
    return run_mark_file_name[i] == 0;
}
static_assert(same_as_reserved_record_name(), "the mark's name is the record name the packer refuses");

// A "\\?\" path of any length the file system takes.
constexpr size_t mark_path_capacity = 32768;
wchar_t held_mark_path[mark_path_capacity];
// The mark of the latest claim, which a release with deletion checks against.
wchar_t claimed_mark_path[mark_path_capacity];
wchar_t final_mark_path[mark_path_capacity];

// The handle hold_run_mark keeps; exchanged atomically, since clean-up may
// release it on the console handler's thread while the main thread works.
HANDLE volatile held_mark = nullptr;

// mark_path becomes "\\?\" directory "\" run_mark_file_name; false when it does not fit.
bool build_mark_path(const wchar_t* directory, wchar_t* mark_path)
{
    if (!add_long_path_prefix(directory, mark_path, mark_path_capacity)) return false;
    size_t length = wide_length(mark_path);
    if (length > 0 && mark_path[length - 1] == L'\\') --length;
    return append_path_component(mark_path, mark_path_capacity, length, run_mark_file_name);
}

// Whether the claimed handle is the plain, single-named file at claimed_mark_path.
// Under Wine a host symbolic link opens as its target, which a deletion
// through the handle would remove: such a mark only reads as other than
// its own path here, and is then left to the tree deletion.
bool claim_is_the_mark_itself(HANDLE claim)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!system_calls.get_file_information_by_handle(claim, &information)) return false;
    constexpr DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if ((information.dwFileAttributes & not_plain) != 0 || information.nNumberOfLinks != 1) return false;
    const DWORD length =
        GetFinalPathNameByHandleW(claim, final_mark_path, mark_path_capacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= mark_path_capacity) return false;
    return CompareStringOrdinal(final_mark_path, -1, claimed_mark_path, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

bool hold_run_mark(const wchar_t* directory)
{
    if (held_mark != nullptr || !build_mark_path(directory, held_mark_path)) return false;
    // Inherited by every process started with handle inheritance: each one
    // that may run from the directory holds the mark as long as it lives.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    // Made new, or else opened only as it is: a link that leads nowhere is
    // never followed to make the file where it points.
    HANDLE mark = system_calls.create_file(held_mark_path, GENERIC_READ, FILE_SHARE_READ, &inherited, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark == INVALID_HANDLE_VALUE) {
        mark = system_calls.create_file(held_mark_path, GENERIC_READ, FILE_SHARE_READ, &inherited, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (mark == INVALID_HANDLE_VALUE) return false;
    held_mark = mark;
    return true;
}

bool held_run_mark_is_plain()
{
    HANDLE mark = held_mark;
    if (mark == nullptr) return false;
    // The attributes alone: the query that also gives the volume's serial
    // asks the mount manager for it under Wine, a millisecond of every start.
    FILE_BASIC_INFO basic;
    if (!system_calls.get_file_information_by_handle_ex(mark, FileBasicInfo, &basic, sizeof basic)) return false;
    constexpr DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    return (basic.FileAttributes & not_plain) == 0 && handle_holds_path(mark, held_mark_path);
}

bool remove_unusable_run_mark(const wchar_t* directory)
{
    if (held_mark != nullptr || !build_mark_path(directory, held_mark_path)) return false;
    return delete_tree_entry_at(held_mark_path);
}

void release_held_run_mark()
{
    HANDLE mark = InterlockedExchangePointer(const_cast<void**>(&held_mark), nullptr);
    if (mark != nullptr) CloseHandle(mark);
}

HANDLE claim_run_mark(const wchar_t* directory)
{
    if (!build_mark_path(directory, claimed_mark_path)) return INVALID_HANDLE_VALUE;
    // Deletion access, sharing reading only: refused while a holder's handle
    // (which shares no deletion) is open, and refusing holders while it is.
    HANDLE claim = system_calls.create_file(claimed_mark_path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const DWORD error = GetLastError();
    if (claim != INVALID_HANDLE_VALUE) {
        // A link opened as itself: no holder can hold it, since holders
        // follow it.
        FILE_BASIC_INFO basic;
        if (system_calls.get_file_information_by_handle_ex(claim, FileBasicInfo, &basic, sizeof basic) &&
            (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            CloseHandle(claim);
            return nullptr;
        }
        return claim;
    }
    if (error == ERROR_FILE_NOT_FOUND) return nullptr;
    // A directory (or a link to one) where the mark belongs can be held by
    // no run: the directory counts as one without a mark.
    const DWORD attributes = system_calls.get_file_attributes(claimed_mark_path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;
    return INVALID_HANDLE_VALUE;
}

void release_run_mark_claim(HANDLE claim, bool delete_mark)
{
    if (claim == nullptr || claim == INVALID_HANDLE_VALUE) return;
    if (delete_mark && claim_is_the_mark_itself(claim)) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        system_calls.set_file_information_by_handle(claim, FileDispositionInfo, &disposition, sizeof disposition);
    }
    CloseHandle(claim);
}
