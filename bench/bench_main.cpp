// bench_main.dll: the main program DLL of the benchmark payloads. run_code
// returns 0 at once; when BENCH_MEMORY_REPORT names a file, it first writes
// the nested instance's own memory counters there as one line of text:
//   <peak working set bytes> <peak pagefile usage bytes>
#include <windows.h>
#include <psapi.h>

#include <stdio.h>

extern "C" __declspec(dllexport) int run_code(int, wchar_t**, const wchar_t*)
{
    wchar_t path[32768];
    const DWORD length = GetEnvironmentVariableW(L"BENCH_MEMORY_REPORT", path, 32768);
    if (length == 0 || length >= 32768) {
        return 0;
    }
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return 1;
    }
    char text[64];
    const int size =
        snprintf(text, sizeof text, "%llu %llu\n", static_cast<unsigned long long>(counters.PeakWorkingSetSize),
                 static_cast<unsigned long long>(counters.PeakPagefileUsage));
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
    return ok ? 0 : 1;
}
