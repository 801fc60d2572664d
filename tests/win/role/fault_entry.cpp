// Entry point of a launcher for tests that must make the parent check fail
// in every instance of a real run: VOSKAR_TEST_PARENT_FAULT chooses what fails,
//   image-name   QueryFullProcessImageNameW
//   module-name  K32GetModuleFileNameExW
//   both         both of them
//   open         every OpenProcess, with access denied
//   limited-open OpenProcess with access denied when it asks for limited
//                information alone (the open that reads memory is let through)
//   full-rights  OpenProcess with access denied when it asks to read memory
//                (the query that needs only limited information is let through)
//   denied-then-gone  the same denial, and every other OpenProcess fails as
//                for a process that does not exist
// and every process start is logged to VOSKAR_TEST_LAUNCH_LOG (a line each).
// From the fourth start on, starts are refused: a chain of instances, should
// one begin, ends there instead of filling the process table.
#include <stdlib.h>
#include <wchar.h>

#include <windows.h>

#include "launcher/launcher.h"
#include "runtime/system_calls.h"

namespace {

constexpr int start_limit = 3;

wchar_t launch_log[32768];

DWORD WINAPI module_name_fails(HANDLE, HMODULE, LPWSTR, DWORD)
{
    SetLastError(ERROR_PARTIAL_COPY);
    return 0;
}

BOOL WINAPI image_name_fails(HANDLE, DWORD, LPWSTR, PDWORD)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

HANDLE WINAPI open_denied(DWORD, BOOL, DWORD)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

HANDLE WINAPI open_without_memory_reads(DWORD access, BOOL inherit, DWORD id)
{
    if ((access & PROCESS_VM_READ) != 0) return open_denied(access, inherit, id);
    return OpenProcess(access, inherit, id);
}

HANDLE WINAPI open_with_memory_reads_only(DWORD access, BOOL inherit, DWORD id)
{
    if ((access & PROCESS_VM_READ) == 0) return open_denied(access, inherit, id);
    return OpenProcess(access, inherit, id);
}

HANDLE WINAPI open_denied_then_gone(DWORD access, BOOL inherit, DWORD id)
{
    if ((access & PROCESS_VM_READ) != 0) return open_denied(access, inherit, id);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// Appends one line; returns the number of lines the log held before.
int log_start()
{
    HANDLE log = CreateFileW(launch_log, FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return start_limit;
    char text[4096];
    DWORD got = 0;
    int lines = 0;
    while (ReadFile(log, text, sizeof text, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) lines += text[i] == '\n';
    }
    DWORD put = 0;
    WriteFile(log, "start\n", 6, &put, nullptr);
    CloseHandle(log);
    return lines;
}

BOOL WINAPI logged_create_process(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process,
                                  LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment,
                                  LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information)
{
    if (log_start() >= start_limit) {
        SetLastError(ERROR_TOO_MANY_TCBS);
        return FALSE;
    }
    return CreateProcessW(application, command_line, process, thread, inherit, flags, environment, directory, startup,
                          information);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    wchar_t fault[64];
    const DWORD length = GetEnvironmentVariableW(L"VOSKAR_TEST_PARENT_FAULT", fault, 64);
    if (length == 0 || length >= 64) fault[0] = L'\0';
    if (wcscmp(fault, L"module-name") == 0 || wcscmp(fault, L"both") == 0) {
        system_calls.get_module_file_name_ex = module_name_fails;
    }
    if (wcscmp(fault, L"image-name") == 0 || wcscmp(fault, L"both") == 0) {
        system_calls.query_full_process_image_name = image_name_fails;
    }
    if (wcscmp(fault, L"open") == 0) {
        system_calls.open_process = open_denied;
    }
    if (wcscmp(fault, L"limited-open") == 0) {
        system_calls.open_process = open_with_memory_reads_only;
    }
    if (wcscmp(fault, L"full-rights") == 0) {
        system_calls.open_process = open_without_memory_reads;
    }
    if (wcscmp(fault, L"denied-then-gone") == 0) {
        system_calls.open_process = open_denied_then_gone;
    }
    const DWORD log_length = GetEnvironmentVariableW(L"VOSKAR_TEST_LAUNCH_LOG", launch_log, 32768);
    if (log_length != 0 && log_length < 32768) {
        system_calls.create_process = logged_create_process;
    }
    return run_launcher(__argc, __wargv);
}
