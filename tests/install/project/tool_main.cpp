// Prints the data file packed beside it.
#include <stdio.h>
#include <wchar.h>

extern "C" __declspec(dllexport) int run_code(int, wchar_t**, const wchar_t* dll_path)
{
    wchar_t path[4096];
    swprintf(path, 4096, L"%ls", dll_path);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash)
        slash[1] = 0;
    wcscat(path, L"note.txt");
    FILE* file = _wfopen(path, L"rb");
    if (!file)
        return 3;
    char text[256] = {};
    fread(text, 1, sizeof text - 1, file);
    fclose(file);
    printf("note: %s\n", text);
    return 0;
}
