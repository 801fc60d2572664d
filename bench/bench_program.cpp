// bench_program.exe: the main program of the benchmark payloads packed as an
// executable, the counterpart of bench_main.dll: a windowed program that
// returns 0 at once, so that a run measures the launcher and the program's
// start alone.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    return 0;
}
