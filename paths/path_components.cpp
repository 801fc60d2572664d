#include "paths/path_components.h"

#include "paths/wide_buffer.h"

bool join_path(wchar_t* path, size_t capacity, const wchar_t* directory, const wchar_t* name)
{
    // The directory is only copied once the whole path is known to fit.
    const size_t directory_length = wide_length(directory);
    const size_t name_length = wide_length(name);
    if (directory_length + 1 + name_length + 1 > capacity) return false;
    for (size_t i = 0; i < directory_length; ++i) path[i] = directory[i];
    size_t length = directory_length;
    return append_path_component(path, capacity, length, name);
}

bool append_path_component(wchar_t* path, size_t capacity, size_t& length, const wchar_t* name)
{
    const size_t name_length = wide_length(name);
    if (length + 1 + name_length + 1 > capacity) return false;
    path[length] = L'\\';
    for (size_t i = 0; i <= name_length; ++i) path[length + 1 + i] = name[i];
    length += 1 + name_length;
    return true;
}

void cut_path_component(wchar_t* path, size_t& length)
{
    while (length > 0 && path[length - 1] != L'\\') --length;
    if (length > 0) --length;
    path[length] = L'\0';
}

wchar_t* last_backslash(wchar_t* path)
{
    wchar_t* last = nullptr;
    for (wchar_t* p = path; *p != L'\0'; ++p) {
        if (*p == L'\\') last = p;
    }
    return last;
}

const wchar_t* last_backslash(const wchar_t* path)
{
    return last_backslash(const_cast<wchar_t*>(path));
}
