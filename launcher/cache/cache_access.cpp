#include "launcher/cache/cache_access.h"

#include <stddef.h>
#include <string.h>

#include <windows.h>
#include <aclapi.h>

#include "runtime/system_calls.h"

namespace {

// A security identifier as it lies in memory: revision, count of
// sub-authorities, the 6-byte authority, the sub-authorities.
bool sid_is(const unsigned char* sid, const DWORD* parts, unsigned char count)
{
    if (sid == nullptr || sid[0] != 1 || sid[1] != count) return false;
    const unsigned char nt_authority[6] = {0, 0, 0, 0, 0, 5};
    if (memcmp(sid + 2, nt_authority, 6) != 0) return false;
    for (unsigned char i = 0; i < count; ++i) {
        DWORD part;
        memcpy(&part, sid + 8 + 4 * i, 4);
        if (part != parts[i]) return false;
    }
    return true;
}

// The system, the administrators and the installer service: the accounts an
// elevated run trusts with what it loads.
bool is_trusted_writer(const void* sid)
{
    const auto* bytes = static_cast<const unsigned char*>(sid);
    static const DWORD system[] = {18};
    static const DWORD administrators[] = {32, 544};
    static const DWORD installer[] = {80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u};
    return sid_is(bytes, system, 1) || sid_is(bytes, administrators, 2) || sid_is(bytes, installer, 6);
}

// Rights that let a holder put, replace or remove an entry, or change who may.
constexpr ACCESS_MASK writing_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                       FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                       GENERIC_ALL | MAXIMUM_ALLOWED;

// Whether the access list grants writing to no one but trusted writers,
// read entry by entry from its header on. No list grants all to everyone;
// an entry of a kind not read here counts as granting.
bool only_trusted_write(const ACL* list)
{
    if (list == nullptr) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(list);
    size_t at = sizeof(ACL);
    for (WORD i = 0; i < list->AceCount; ++i) {
        if (at + sizeof(ACE_HEADER) > list->AclSize) return false;
        ACE_HEADER header;
        memcpy(&header, bytes + at, sizeof header);
        if (header.AceSize < sizeof header || at + header.AceSize > list->AclSize) return false;
        const bool inherit_only = (header.AceFlags & INHERIT_ONLY_ACE) != 0;  // only for what is made below
        if (!inherit_only && header.AceType != ACCESS_DENIED_ACE_TYPE) {
            if (header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
                header.AceSize < offsetof(ACCESS_ALLOWED_ACE, SidStart) + 8) {
                return false;
            }
            ACCESS_MASK mask;
            memcpy(&mask, bytes + at + offsetof(ACCESS_ALLOWED_ACE, Mask), sizeof mask);
            if ((mask & writing_rights) != 0 &&
                !is_trusted_writer(bytes + at + offsetof(ACCESS_ALLOWED_ACE, SidStart))) {
                return false;
            }
        }
        at += header.AceSize;
    }
    return true;
}

}  // namespace

bool cache_directory_fits_this_token(const wchar_t* directory)
{
    if (!system_calls.query_token_elevation()) return true;
    HANDLE handle =
        system_calls.create_file(directory, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status =
        system_calls.get_security_info(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &list, nullptr, &descriptor);
    system_calls.close_handle(handle);
    if (status != ERROR_SUCCESS) return false;
    const bool fits = owner != nullptr && is_trusted_writer(owner) && only_trusted_write(list);
    LocalFree(descriptor);
    return fits;
}
