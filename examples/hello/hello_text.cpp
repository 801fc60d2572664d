// Extension module of the sample application, loaded by hello.dll through its
// import table, so it must be found in the extraction directory.
#define HELLO_TEXT_BUILD
#include "hello_text.h"

#include <windows.h>

HELLO_TEXT_API int read_text_file(const wchar_t* path, char* buffer, int capacity)
{
    if (capacity < 1) return -1;
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    DWORD total = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer + total, static_cast<DWORD>(capacity - 1) - total, &got, nullptr)) {
            CloseHandle(file);
            return -1;
        }
        if (got == 0) break;
        total += got;
        if (total == static_cast<DWORD>(capacity - 1)) break;
    }
    CloseHandle(file);
    buffer[total] = '\0';
    return static_cast<int>(total);
}
