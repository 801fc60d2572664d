/* Fixture DLL: a main DLL that imports fatal_absent.dll, which nothing
 * provides, so that it can never be loaded. */
#include <windows.h>

int absent_function(void);

__declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* dll_path)
{
    (void)argc;
    (void)argv;
    (void)dll_path;
    return absent_function();
}
