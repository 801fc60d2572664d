#include "launcher/cache/cache_access.h"

#include <stddef.h>
#include <string.h>

#include <windows.h>
#include <aclapi.h>

#include "launcher/run_directory/tree_deletion.h"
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

// The access list restrict_cache_directory_to_administrators sets, made
// once: three entries that whatever is made below inherits.
constexpr unsigned char system_sid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
constexpr unsigned char administrators_sid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};
constexpr unsigned char users_sid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x21, 0x02, 0, 0};
constexpr size_t ace_fixed_size = offsetof(ACCESS_ALLOWED_ACE, SidStart);
constexpr size_t administrators_list_size =
    sizeof(ACL) + 3 * ace_fixed_size + sizeof system_sid + sizeof administrators_sid + sizeof users_sid;
alignas(4) unsigned char administrators_list[administrators_list_size];
alignas(4) unsigned char administrators_owner[sizeof administrators_sid];

size_t put_allowed_entry(size_t at, ACCESS_MASK mask, const unsigned char* sid, size_t sid_size)
{
    ACE_HEADER header = {ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                         static_cast<WORD>(ace_fixed_size + sid_size)};
    memcpy(administrators_list + at, &header, sizeof header);
    memcpy(administrators_list + at + offsetof(ACCESS_ALLOWED_ACE, Mask), &mask, sizeof mask);
    memcpy(administrators_list + at + ace_fixed_size, sid, sid_size);
    return at + header.AceSize;
}

void make_administrators_list()
{
    const ACL header = {ACL_REVISION, 0, static_cast<WORD>(administrators_list_size), 3, 0};
    memcpy(administrators_list, &header, sizeof header);
    size_t at = sizeof header;
    at = put_allowed_entry(at, FILE_ALL_ACCESS, system_sid, sizeof system_sid);
    at = put_allowed_entry(at, FILE_ALL_ACCESS, administrators_sid, sizeof administrators_sid);
    put_allowed_entry(at, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, users_sid, sizeof users_sid);
    memcpy(administrators_owner, administrators_sid, sizeof administrators_sid);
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

bool restrict_cache_directory_to_administrators(const wchar_t* directory)
{
    if (!system_calls.query_token_elevation()) return true;
    if (administrators_list[0] == 0) make_administrators_list();
    // The entry itself: a link would carry the list to what it leads to.
    HANDLE handle = system_calls.create_file(
        directory, READ_CONTROL | WRITE_DAC | WRITE_OWNER, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILE_BASIC_INFO basic;
    bool set = system_calls.get_file_information_by_handle_ex(handle, FileBasicInfo, &basic, sizeof basic) &&
               (basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                   FILE_ATTRIBUTE_DIRECTORY &&
               handle_holds_path(handle, directory);
    set = set &&
          system_calls.set_security_info(
              handle, SE_FILE_OBJECT,
              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
              administrators_owner, nullptr, reinterpret_cast<PACL>(administrators_list), nullptr) == ERROR_SUCCESS;
    system_calls.close_handle(handle);
    return set;
}

SECURITY_ATTRIBUTES* cache_directory_security_for_this_token()
{
    if (!system_calls.query_token_elevation()) return nullptr;
    if (administrators_list[0] == 0) make_administrators_list();
    // The absolute form, filled in place: nothing to load for it.
    static SECURITY_DESCRIPTOR descriptor;
    static SECURITY_ATTRIBUTES attributes;
    descriptor = {};
    descriptor.Revision = SECURITY_DESCRIPTOR_REVISION;
    descriptor.Control = SE_DACL_PRESENT | SE_DACL_PROTECTED;
    descriptor.Owner = administrators_owner;
    descriptor.Dacl = reinterpret_cast<PACL>(administrators_list);
    attributes = {sizeof attributes, &descriptor, FALSE};
    return &attributes;
}
