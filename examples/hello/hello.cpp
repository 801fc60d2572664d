// The sample application's main program: prints what the launcher handed it
// and the greeting from the data file beside it.
#include <windows.h>

#include "hello_text.h"

namespace {

HANDLE output;

// UTF-8 to a pipe or file; wide to a console, whose code page may not be UTF-8.
void write_wide(const wchar_t* text)
{
    int length = lstrlenW(text);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(output, &mode)) {
        WriteConsoleW(output, text, static_cast<DWORD>(length), &written, nullptr);
        return;
    }
    char bytes[8192];
    int count = WideCharToMultiByte(CP_UTF8, 0, text, length, bytes, sizeof bytes, nullptr, nullptr);
    if (count > 0) WriteFile(output, bytes, static_cast<DWORD>(count), &written, nullptr);
}

void write_number(int value)
{
    wchar_t digits[16];
    wchar_t* p = digits + 15;
    *p = L'\0';
    do {
        *--p = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value > 0);
    write_wide(p);
}

void write_utf8(const char* text)
{
    wchar_t wide[4096];
    int count = MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 4096);
    if (count > 0) write_wide(wide);
}

void write_variable(const wchar_t* name)
{
    wchar_t value[32768];
    DWORD length = GetEnvironmentVariableW(name, value, 32768);
    write_wide(name);
    write_wide(L" = ");
    write_wide(length == 0 || length >= 32768 ? L"(not set)" : value);
    write_wide(L"\n");
}

}  // namespace

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* dll_path)
{
    output = GetStdHandle(STD_OUTPUT_HANDLE);

    write_wide(L"hello from ");
    write_wide(dll_path);
    write_wide(L"\n");
    for (int i = 0; i < argc; ++i) {
        write_wide(L"argv[");
        write_number(i);
        write_wide(L"] = ");
        write_wide(argv[i]);
        write_wide(L"\n");
    }
    write_variable(L"VOSKAR_ONEFILE_DIRECTORY");
    write_variable(L"VOSKAR_ORIGINAL_ARGV0");

    // data\greeting.txt lives beside the DLL.
    wchar_t path[4096];
    lstrcpynW(path, dll_path, 4096 - 20);
    wchar_t* last = nullptr;
    for (wchar_t* p = path; *p != L'\0'; ++p) {
        if (*p == L'\\') last = p;
    }
    if (last != nullptr) last[1] = L'\0';
    lstrcatW(path, L"data\\greeting.txt");

    char greeting[1024];
    if (read_text_file(path, greeting, sizeof greeting) < 0) {
        write_wide(L"no greeting at ");
        write_wide(path);
        write_wide(L"\n");
        return 1;
    }
    write_wide(L"greeting: ");
    write_utf8(greeting);
    return 0;
}
