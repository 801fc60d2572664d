#include "paths/environment.h"

#include <stdlib.h>
#include <wchar.h>

#include <windows.h>

#include "diagnostics/fatal.h"
#include "paths/wide_buffer.h"
#include "runtime/system_calls.h"

namespace {

// Units of a wide variable name, terminator included.
constexpr size_t name_capacity = 40;
// Units of a value read from the environment, terminator included.
constexpr DWORD value_capacity = 32768;

}  // namespace

void append_ascii(const char* text, wchar_t* buffer, size_t capacity)
{
    for (const char* byte = text; *byte != 0; ++byte) {
        // One byte at a time: a byte that is not a whole character on its own
        // must fail rather than pair up with its neighbour.
        const char single[2] = {*byte, 0};
        wchar_t converted[2] = {0, 0};
        if (mbstowcs(converted, single, 2) != 1) {
            internal_limit_stop();
        }
        bounded_append_unit(buffer, capacity, converted[0]);
    }
}

wchar_t* read_env_var_wide(const wchar_t* name)
{
    wchar_t value[value_capacity];
    value[0] = 0;
    const DWORD length = system_calls.get_environment_variable(name, value, value_capacity);
    // 0: unset or empty. value_capacity or more: the size it would need.
    if (length == 0 || length >= value_capacity) {
        return nullptr;
    }
    return _wcsdup(value);
}

wchar_t* read_env_var(const char* name)
{
    wchar_t wide_name[name_capacity];
    wide_name[0] = 0;
    append_ascii(name, wide_name, name_capacity);
    return read_env_var_wide(wide_name);
}

void write_env_var(const char* name, const wchar_t* value)
{
    wchar_t wide_name[name_capacity];
    wide_name[0] = 0;
    append_ascii(name, wide_name, name_capacity);
    SetEnvironmentVariableW(wide_name, value);
}

void remove_env_var(const char* name)
{
    wchar_t wide_name[name_capacity];
    wide_name[0] = 0;
    append_ascii(name, wide_name, name_capacity);
    SetEnvironmentVariableW(wide_name, nullptr);
}
