// The wide GUI entry point. The runtime has already split the command line;
// the GUI parameters are unused.
#include <stdlib.h>

#include <windows.h>

#include "launcher/launcher.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    return run_launcher(__argc, __wargv);
}
