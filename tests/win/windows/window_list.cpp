// Prints the class name of every top-level window on the desktop, one per
// line, for scripts that wait for a window. FindWindowExW, unlike
// EnumWindows, does not start Wine's desktop process when none runs.
#include <windows.h>

#include <stdio.h>

int wmain()
{
    for (HWND window = FindWindowExW(nullptr, nullptr, nullptr, nullptr); window != nullptr;
         window = FindWindowExW(nullptr, window, nullptr, nullptr)) {
        wchar_t name[256] = {};
        GetClassNameW(window, name, 256);
        printf("%ls\n", name);
    }
    return 0;
}
