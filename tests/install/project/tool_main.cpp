// Prints the data file packed beside it, found with voskar/app.h.
#include <stdio.h>

#include <voskar/app.h>

extern "C" __declspec(dllexport) int run_code(int, wchar_t**, const wchar_t* dll_path)
{
    wchar_t path[4096];
    if (!voskar_data_path(dll_path, L"note.txt", path, 4096)) return 4;
    FILE* file = _wfopen(path, L"rb");
    if (!file) return 3;
    char text[256] = {};
    fread(text, 1, sizeof text - 1, file);
    fclose(file);
    printf("note: %s\n", text);
    return 0;
}
