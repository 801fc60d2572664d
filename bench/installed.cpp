// The floor of a cached start: a plain program that loads the main DLL from
// an installed copy of the tree, with the launcher's search flags and DLL
// directory, and calls its run_code. One run of
//
//   installed <main dll path> [--list <directory list>]
//
// returns what run_code returns; 1 when the DLL or its entry is missing, or
// the list cannot be read.
//
// With --list it first does what any check of the copy that opens each
// directory once must do, and nothing else: the list names the copy's
// directories relative to the DLL's folder, one a line (an empty line is the
// folder itself), and four threads open each of them, list it with the
// launcher's listing call and buffer, and close it. It is the check's floor:
// a later start less this program is what the launcher adds beyond it.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

using run_code_function = int (*)(int, wchar_t**, const wchar_t*);

namespace {

constexpr int lister_count = 4;
constexpr size_t path_capacity = 32768;

wchar_t directory[path_capacity];
wchar_t* listed[65536];
size_t listed_count = 0;
volatile LONG next_listed = 0;

// Reads the list (ASCII names, one a line) into full paths below directory.
bool read_list(const wchar_t* list_path)
{
    FILE* list = _wfopen(list_path, L"rb");
    if (list == nullptr) return false;
    char line[4096];
    const size_t root_length = wcslen(directory);
    while (fgets(line, sizeof line, list) != nullptr && listed_count < sizeof listed / sizeof listed[0]) {
        size_t length = strlen(line);
        while (length != 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
        wchar_t* path = static_cast<wchar_t*>(malloc((root_length + length + 2) * sizeof(wchar_t)));
        if (path == nullptr) return false;
        wmemcpy(path, directory, root_length);
        size_t at = root_length;
        if (length != 0) path[at++] = L'\\';
        for (size_t i = 0; i < length; ++i) path[at++] = line[i] == '/' ? L'\\' : static_cast<wchar_t>(line[i]);
        path[at] = L'\0';
        listed[listed_count++] = path;
    }
    fclose(list);
    return true;
}

DWORD WINAPI list_directories(void*)
{
    alignas(8) unsigned char listing[65536];
    constexpr size_t longest_entry = (sizeof(FILE_ID_BOTH_DIR_INFO) + 255 * sizeof(wchar_t) + 7) & ~size_t{7};
    for (;;) {
        const size_t d = static_cast<size_t>(InterlockedIncrement(&next_listed) - 1);
        if (d >= listed_count) return 0;
        HANDLE handle =
            CreateFileW(listed[d], FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) continue;
        FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
        while (GetFileInformationByHandleEx(handle, kind, listing, sizeof listing)) {
            kind = FileIdBothDirectoryInfo;
            size_t used = 0;
            for (const unsigned char* at = listing;;) {
                const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
                if (entry->NextEntryOffset == 0) {
                    used = static_cast<size_t>(at - listing) + offsetof(FILE_ID_BOTH_DIR_INFO, FileName) +
                           entry->FileNameLength;
                    break;
                }
                at += entry->NextEntryOffset;
            }
            // A batch that left room for the longest entry ended the
            // directory, as the launcher takes it.
            if (sizeof listing - used >= longest_entry) break;
        }
        CloseHandle(handle);
    }
}

void list_copy()
{
    HANDLE threads[lister_count - 1];
    int started = 0;
    for (int i = 0; i < lister_count - 1; ++i) {
        threads[started] =
            CreateThread(nullptr, 256 * 1024, list_directories, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (threads[started] != nullptr) ++started;
    }
    list_directories(nullptr);
    WaitForMultipleObjects(static_cast<DWORD>(started), threads, TRUE, INFINITE);
    for (int i = 0; i < started; ++i) CloseHandle(threads[i]);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    if (__argc < 2) return 1;
    const wchar_t* dll = __wargv[1];
    wcsncpy(directory, dll, path_capacity - 1);
    directory[path_capacity - 1] = L'\0';
    wchar_t* last = wcsrchr(directory, L'\\');
    if (last != nullptr) *last = L'\0';
    if (__argc >= 4 && wcscmp(__wargv[2], L"--list") == 0) {
        if (!read_list(__wargv[3])) return 1;
        list_copy();
    }
    SetDllDirectoryW(directory);
    HMODULE module = LoadLibraryExW(dll, nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                                        LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return 1;
    const auto run_code =
        reinterpret_cast<run_code_function>(reinterpret_cast<void*>(GetProcAddress(module, "run_code")));
    if (run_code == nullptr) return 1;
    return run_code(__argc, __wargv, dll);
}
