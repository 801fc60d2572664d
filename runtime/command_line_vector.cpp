// The command-line split the launcher makes through the system-call table.
#include <stddef.h>
#include <wchar.h>

#include "rules/command_line_split.h"
#include "runtime/system_call_defaults.h"
#include "runtime/system_calls.h"

namespace {

void* allocate(size_t bytes)
{
    return system_calls.heap_alloc(GetProcessHeap(), 0, bytes);
}

}  // namespace

LPWSTR* WINAPI split_command_line_vector(LPCWSTR line, int* count)
{
    // Every argument after the first takes at least a separator and a unit,
    // and none takes more units than the line plus its terminator.
    const size_t length = wcslen(line);
    const size_t start_capacity = length / 2 + 2;
    const size_t unit_capacity = length + start_capacity + 1;
    auto* units = static_cast<wchar_t*>(allocate(unit_capacity * sizeof(wchar_t)));
    auto* starts = static_cast<size_t*>(allocate(start_capacity * sizeof(size_t)));
    auto* vector = static_cast<LPWSTR*>(allocate((start_capacity + 1) * sizeof(LPWSTR)));
    if (units == nullptr || starts == nullptr || vector == nullptr) return nullptr;

    size_t split = 0;
    if (!split_command_line(line, units, unit_capacity, starts, start_capacity, split)) return nullptr;
    if (split == 0) {
        // The empty line: as the system call, the module's path alone.
        auto* path = static_cast<wchar_t*>(allocate(32768 * sizeof(wchar_t)));
        if (path == nullptr) return nullptr;
        const DWORD path_length = GetModuleFileNameW(nullptr, path, 32768);
        if (path_length == 0 || path_length >= 32768) return nullptr;
        vector[0] = path;
        vector[1] = nullptr;
        *count = 1;
        return vector;
    }
    for (size_t i = 0; i < split; ++i) vector[i] = units + starts[i];
    vector[split] = nullptr;
    *count = static_cast<int>(split);
    return vector;
}
