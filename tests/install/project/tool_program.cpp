// An ordinary console program of the user's project, packed as it is: it
// prints the note packed beside it.
#include <windows.h>
#include <stdio.h>

#include <string>

int main()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring note(path, length);
    note.resize(note.find_last_of(L'\\') + 1);
    note += L"note.txt";
    FILE* file = _wfopen(note.c_str(), L"rb");
    if (!file) return 2;
    char text[256];
    size_t got = fread(text, 1, sizeof text, file);
    fclose(file);
    printf("program note: %.*s\n", (int)got, text);
    return 0;
}
