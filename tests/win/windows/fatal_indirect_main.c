/* Fixture DLL: a main DLL whose own imports are all there (fatal_middle.dll
 * is packed beside it); what is missing is an import of fatal_middle.dll. */
#include <windows.h>

int middle_function(void);

__declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* dll_path)
{
    (void)argc;
    (void)argv;
    (void)dll_path;
    return middle_function();
}
