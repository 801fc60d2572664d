#include "tests/win/support/console_event.h"

#include <stdexcept>
#include <string>

void deliver_console_event(HANDLE process, DWORD event)
{
    // System DLLs sit at the same address in every process of a session.
    FARPROC routine = GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine");
    if (routine == nullptr) routine = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine");
    if (routine == nullptr) throw std::runtime_error("no console control routine found");
    HANDLE thread = CreateRemoteThread(process, nullptr, 0,
                                       reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(routine)),
                                       reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr);
    if (thread == nullptr)
        throw std::runtime_error("CreateRemoteThread failed (error " + std::to_string(GetLastError()) + ")");
    CloseHandle(thread);
}
