#include "launcher/windows/console_presence.h"

#include <windows.h>

bool has_console()
{
    // Fails, giving 0, when the process is attached to no console.
    DWORD process_ids[1];
    return GetConsoleProcessList(process_ids, 1) != 0;
}

bool is_console_image()
{
    const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}
