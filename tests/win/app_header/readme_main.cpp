// main.cpp
#include <windows.h>

#include <string>

// Text to standard output: UTF-16 to a console, whatever its code page,
// UTF-8 to a pipe or a file.
static void print(const std::wstring& text)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const int length = static_cast<int>(text.size());
    std::string bytes(WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                        nullptr);
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* dll_path)
{
    for (int i = 0; i < argc; ++i) print(L"argument " + std::to_wstring(i) + L": " + argv[i] + L"\n");
    print(std::wstring(L"unpacked at ") + dll_path + L"\n");
    return 0;
}
