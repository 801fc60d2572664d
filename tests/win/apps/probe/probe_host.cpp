// probe_host.exe: loads the DLL named by PROBE_HOST_DLL and returns what its
// run_code returns for this process's arguments. Lets the harness drive the
// probe without the launcher.
#include <windows.h>

#include <stdlib.h>

using run_code_fn = int (*)(int, wchar_t**, const wchar_t*);

int wmain(int argc, wchar_t** argv)
{
    static wchar_t dll[32768];
    DWORD n = GetEnvironmentVariableW(L"PROBE_HOST_DLL", dll, 32768);
    if (n == 0 || n >= 32768) return 101;
    HMODULE module = LoadLibraryW(dll);
    if (!module) return 102;
    auto run_code = reinterpret_cast<run_code_fn>(GetProcAddress(module, "run_code"));
    if (!run_code) return 103;
    return run_code(argc, argv, dll);
}
