// Prints the text of helper.dll (an import, packed with LIBRARIES) and of the
// file packed with FILES as extra\note.txt.
#include <stdio.h>

#include <voskar/app.h>

extern "C" __declspec(dllimport) const char* helper_text();

extern "C" __declspec(dllexport) int run_code(int, wchar_t**, const wchar_t* dll_path)
{
    wchar_t path[4096];
    if (!voskar_data_path(dll_path, L"extra\\note.txt", path, 4096)) return 4;
    FILE* file = _wfopen(path, L"rb");
    if (!file) return 3;
    char text[256] = {};
    fread(text, 1, sizeof text - 1, file);
    fclose(file);
    printf("%s: %s\n", helper_text(), text);
    return 0;
}
