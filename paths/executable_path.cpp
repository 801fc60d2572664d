#include "paths/executable_path.h"

#include <stdlib.h>
#include <wchar.h>

#include <windows.h>

#include "diagnostics/fatal.h"
#include "paths/path_components.h"
#include "paths/wide_buffer.h"
#include "runtime/system_calls.h"

namespace {

wchar_t plain_own_path[own_path_capacity];
wchar_t resolved_own_path[own_path_capacity];
wchar_t module_path_buffer[module_path_capacity];

using final_path_function = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

bool begins_with(const wchar_t* text, const wchar_t* prefix)
{
    for (; *prefix != L'\0'; ++text, ++prefix) {
        if (*text != *prefix) {
            return false;
        }
    }
    return true;
}

}  // namespace

const wchar_t* own_executable_path(path_form form)
{
    wchar_t* buffer = form == path_form::plain ? plain_own_path : resolved_own_path;
    if (buffer[0] != L'\0') {
        return buffer;
    }
    // A path longer than the buffer arrives truncated; that is accepted. The
    // terminator is set here because older systems leave a truncated result
    // without one.
    const DWORD length = system_calls.get_module_file_name(nullptr, buffer, own_path_capacity);
    buffer[own_path_capacity - 1] = L'\0';
    if (length == 0) {
        buffer[0] = L'\0';
        return buffer;
    }
    if (form == path_form::resolved) {
        normalise_executable_path(buffer, own_path_capacity);
    }
    return buffer;
}

const wchar_t* module_path()
{
    if (module_path_buffer[0] == L'\0') {
        const DWORD length = system_calls.get_module_file_name(nullptr, module_path_buffer, module_path_capacity);
        // A result that fills the buffer is a truncated path.
        if (length == 0 || length >= module_path_capacity) {
            module_path_buffer[0] = L'\0';
            internal_limit_stop();
        }
    }
    return module_path_buffer;
}

void require_startable_module_path()
{
    const DWORD length = system_calls.get_module_file_name(nullptr, module_path_buffer, module_path_capacity);
    if (length == 0) {
        module_path_buffer[0] = L'\0';
        internal_limit_stop();
    }
    if (length > startable_program_path_length) {
        module_path_buffer[0] = L'\0';
        fatal_program_path_too_long(startable_program_path_length);
    }
}

void normalise_executable_path(wchar_t* buffer, size_t capacity)
{
    resolve_final_path(buffer, capacity);
    shorten_directory_part(buffer, capacity);
}

void resolve_final_path(wchar_t* buffer, size_t capacity)
{
    // No access rights: the handle only serves to ask for the file's name.
    HANDLE file = CreateFileW(buffer, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    // Looked up on every call so that the launcher also starts where the
    // function does not exist.
    final_path_function final_path = nullptr;
    HMODULE kernel = GetModuleHandleA("Kernel32.dll");
    if (kernel != nullptr) {
        final_path = reinterpret_cast<final_path_function>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetFinalPathNameByHandleW")));
    }
    const DWORD length = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
    DWORD result = 0;
    if (final_path != nullptr) {
        result = final_path(file, buffer, length, 0);
    }
    CloseHandle(file);
    // A result not smaller than the capacity is the size the path would need.
    if (result >= length) {
        internal_limit_stop();
    }
    remove_long_path_prefix(buffer, capacity);
}

void remove_long_path_prefix(wchar_t* buffer, size_t capacity)
{
    // "\\?\C:\..." -> "C:\..."; index 4 (the drive letter) may be anything.
    if (begins_with(buffer, L"\\\\?\\") && buffer[4] != L'\0' && buffer[5] == L':') {
        bounded_copy(buffer, capacity, buffer + 4);
    }
    // "\\?\UNC\server\..." -> "\\server\...": drop "\\?\UN" and turn the "C"
    // into the second leading backslash.
    if (begins_with(buffer, L"\\\\?\\UNC\\")) {
        bounded_copy(buffer, capacity, buffer + 6);
        buffer[0] = L'\\';
    }
}

bool add_long_path_prefix(const wchar_t* path, wchar_t* buffer, size_t capacity)
{
    const wchar_t* prefix = nullptr;
    const wchar_t* rest = path;
    if (begins_with(path, L"\\\\?\\") || begins_with(path, L"\\\\.\\")) {
        prefix = L"";
    } else if (path[0] != L'\0' && path[1] == L':' && path[2] == L'\\') {
        prefix = L"\\\\?\\";
    } else if (path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\0' && path[2] != L'\\') {
        prefix = L"\\\\?\\UNC\\";
        rest = path + 2;
    }
    if (capacity == 0) {
        return false;
    }
    buffer[0] = L'\0';
    if (prefix == nullptr) {
        return false;
    }
    const size_t prefix_length = wide_length(prefix);
    const size_t rest_length = wide_length(rest);
    if (prefix_length + rest_length + 1 > capacity) {
        return false;
    }
    for (size_t i = 0; i < prefix_length; ++i) buffer[i] = prefix[i];
    for (size_t i = 0; i <= rest_length; ++i) buffer[prefix_length + i] = rest[i];
    return true;
}

void shorten_directory_part(wchar_t* buffer, size_t capacity)
{
    wchar_t* final_component = nullptr;
    wchar_t* const cut = last_backslash(buffer);
    if (cut != nullptr) {
        final_component = _wcsdup(cut + 1);
        if (final_component == nullptr) {
            internal_limit_stop();
        }
        *cut = L'\0';
    }

    const DWORD needed = GetShortPathNameW(buffer, nullptr, 0);
    if (needed != 0) {
        wchar_t* short_form = static_cast<wchar_t*>(malloc((static_cast<size_t>(needed) + 1) * sizeof(wchar_t)));
        if (short_form == nullptr) {
            internal_limit_stop();
        }
        const DWORD result = GetShortPathNameW(buffer, short_form, needed);
        if (result > needed) {
            internal_limit_stop();  // the short form grew between the two calls
        }
        if (result != 0) {
            bounded_copy(buffer, capacity, short_form);
        }
        free(short_form);
    }

    if (final_component != nullptr) {
        bounded_append_unit(buffer, capacity, L'\\');
        bounded_append(buffer, capacity, final_component);
        free(final_component);
    }
}
