/* Fixture DLL: packed beside fatal_indirect_main.dll, and itself importing
 * fatal_absent.dll, which nothing provides. */
#include <windows.h>

int absent_function(void);

__declspec(dllexport) int middle_function(void)
{
    return absent_function();
}
