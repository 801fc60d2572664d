// The floor of a cached start: a plain program that loads the main DLL from
// an installed copy of the tree, with the launcher's search flags and DLL
// directory, and calls its run_code. One run of
//
//   installed <main dll path>
//
// returns what run_code returns; 1 when the DLL or its entry is missing.
#include <windows.h>

#include <wchar.h>

using run_code_function = int (*)(int, wchar_t**, const wchar_t*);

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    if (__argc < 2) return 1;
    const wchar_t* dll = __wargv[1];
    wchar_t directory[32768];
    wcsncpy(directory, dll, 32767);
    directory[32767] = L'\0';
    wchar_t* last = wcsrchr(directory, L'\\');
    if (last != nullptr) *last = L'\0';
    SetDllDirectoryW(directory);
    HMODULE module = LoadLibraryExW(dll, nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                                        LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return 1;
    const auto run_code =
        reinterpret_cast<run_code_function>(reinterpret_cast<void*>(GetProcAddress(module, "run_code")));
    if (run_code == nullptr) return 1;
    return run_code(__argc, __wargv, dll);
}
