// Holds Wine's desktop for a whole test session.
//
// The first process of a prefix that touches the desktop starts Wine's
// desktop process, and that process keeps the starter's Linux standard error
// for as long as any process of the prefix uses the desktop. Were the starter
// a test program (or a launcher it runs), ctest would wait on that test's
// output until every other test had left the desktop, or until its time ran
// out. Started with its output on /dev/null before any test, this program is
// that first process, and it stays a user of the desktop until it is ended.
//
//   desktop_keeper.exe READY_FILE   creates READY_FILE once the desktop is there
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) return 2;
    GetDesktopWindow();
    HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(ready);
    for (;;) Sleep(INFINITE);
}
