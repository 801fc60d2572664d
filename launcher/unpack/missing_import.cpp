#include "launcher/unpack/missing_import.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <windows.h>

#include "diagnostics/fatal.h"
#include "launcher/launcher_state.h"
#include "paths/executable_path.h"
#include "runtime/system_calls.h"

namespace {

constexpr size_t path_capacity = 32768;
// A chain of imports deeper than this, or more modules than this, is not
// followed further.
constexpr int depth_limit = 64;
constexpr int module_limit = 1024;

// What a walk works with, from the heap when a load has failed (a start
// whose main DLL loads never needs it): the search directories, the long
// form of a path, the modules already walked (full paths, so that a cycle
// ends) and the report's texts.
struct import_walk {
    wchar_t search_directories[3][path_capacity];
    wchar_t long_path[path_capacity + 8];
    wchar_t* walked[module_limit];
    wchar_t found[path_capacity];
    wchar_t own_directory[path_capacity];
    char module[path_capacity];
    char line[path_capacity + 512];
};
import_walk* walk = nullptr;
int search_directory_count = 0;
int walked_count = 0;

bool walked_before(const wchar_t* path)
{
    for (int i = 0; i < walked_count; ++i) {
        if (_wcsicmp(walk->walked[i], path) == 0) return true;
    }
    return false;
}

// A mapped image file, read as data: every offset is checked against size.
struct image_view {
    const unsigned char* bytes = nullptr;
    uint64_t size = 0;
};

image_view map_image(const wchar_t* path)
{
    image_view view;
    const wchar_t* name =
        add_long_path_prefix(path, walk->long_path, sizeof walk->long_path / sizeof walk->long_path[0])
            ? walk->long_path
            : path;
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return view;
    LARGE_INTEGER size = {};
    HANDLE mapping = nullptr;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    }
    CloseHandle(file);
    if (mapping == nullptr) return view;
    view.bytes = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    CloseHandle(mapping);
    if (view.bytes != nullptr) view.size = static_cast<uint64_t>(size.QuadPart);
    return view;
}

template <typename record>
const record* at(const image_view& view, uint64_t offset)
{
    if (offset > view.size || view.size - offset < sizeof(record)) return nullptr;
    return reinterpret_cast<const record*>(view.bytes + offset);
}

// The file offset of a relative virtual address, through the section that
// holds it; 0 when none does.
uint64_t file_offset(const image_view& view, const IMAGE_NT_HEADERS64* nt, uint64_t sections, uint32_t rva)
{
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        const auto* section = at<IMAGE_SECTION_HEADER>(view, sections + i * sizeof(IMAGE_SECTION_HEADER));
        if (section == nullptr) return 0;
        const uint32_t start = section->VirtualAddress;
        const uint32_t extent =
            section->Misc.VirtualSize > section->SizeOfRawData ? section->Misc.VirtualSize : section->SizeOfRawData;
        if (rva >= start && rva - start < extent) {
            const uint64_t offset = static_cast<uint64_t>(section->PointerToRawData) + (rva - start);
            return rva - start < section->SizeOfRawData ? offset : 0;
        }
    }
    return 0;
}

// Names the loader resolves without a file of that name (API sets).
bool is_api_set(const char* name)
{
    return _strnicmp(name, "api-", 4) == 0 || _strnicmp(name, "ext-", 4) == 0;
}

// Looks name up in the search directories; true with its full path in found.
bool find_dll(const char* name, wchar_t* found, bool& in_system_directory)
{
    for (int i = 0; i < search_directory_count; ++i) {
        const size_t length = wcslen(walk->search_directories[i]);
        const size_t name_length = strlen(name);
        if (length + 1 + name_length + 1 > path_capacity) continue;
        wmemcpy(found, walk->search_directories[i], length);
        found[length] = L'\\';
        for (size_t k = 0; k <= name_length; ++k) {
            found[length + 1 + k] = static_cast<wchar_t>(static_cast<unsigned char>(name[k]));
        }
        const wchar_t* probe =
            add_long_path_prefix(found, walk->long_path, sizeof walk->long_path / sizeof walk->long_path[0])
                ? walk->long_path
                : found;
        const DWORD attributes = GetFileAttributesW(probe);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            in_system_directory = i == search_directory_count - 1;
            return true;
        }
    }
    return false;
}

// The module as the user knows it: its path below the extraction directory,
// or its full path; units outside ASCII as "?".
void shown_module(const wchar_t* path, char* out, size_t capacity)
{
    const size_t directory_length = wcslen(extraction_directory);
    if (_wcsnicmp(path, extraction_directory, directory_length) == 0 && path[directory_length] == L'\\') {
        path += directory_length + 1;
    }
    size_t i = 0;
    for (; path[i] != 0 && i + 1 < capacity; ++i) {
        out[i] = path[i] > 0 && path[i] < 0x80 ? static_cast<char>(path[i]) : '?';
    }
    out[i] = 0;
}

void report_missing(const char* name, const wchar_t* importer)
{
    char* const module = walk->module;
    char* const line = walk->line;
    shown_module(importer, module, sizeof walk->module);
    const size_t name_length = strnlen(name, 256);
    snprintf(line, sizeof walk->line, "Cannot find '%.*s', imported by '%s'.", static_cast<int>(name_length), name,
             module);
    print_report_line(line);
}

// Walks the imports of the module at path; true when it reported one.
bool walk_imports(const wchar_t* path, int depth)
{
    if (depth > depth_limit || walked_count >= module_limit || walked_before(path)) return false;
    walk->walked[walked_count] = _wcsdup(path);
    if (walk->walked[walked_count] == nullptr) return false;
    ++walked_count;

    const image_view view = map_image(path);
    if (view.bytes == nullptr) return false;
    bool reported = false;
    const auto* dos = at<IMAGE_DOS_HEADER>(view, 0);
    const auto* nt = dos != nullptr && dos->e_magic == IMAGE_DOS_SIGNATURE
                         ? at<IMAGE_NT_HEADERS64>(view, static_cast<uint32_t>(dos->e_lfanew))
                         : nullptr;
    if (nt != nullptr && nt->Signature == IMAGE_NT_SIGNATURE &&
        nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC &&
        nt->OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_IMPORT) {
        const uint64_t sections = static_cast<uint32_t>(dos->e_lfanew) +
                                  offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader;
        const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        uint64_t descriptor_offset =
            directory.VirtualAddress != 0 ? file_offset(view, nt, sections, directory.VirtualAddress) : 0;
        wchar_t* const found = walk->found;
        for (int count = 0; descriptor_offset != 0 && !reported && count < 4096; ++count) {
            const auto* descriptor = at<IMAGE_IMPORT_DESCRIPTOR>(view, descriptor_offset);
            if (descriptor == nullptr || descriptor->Name == 0) break;
            descriptor_offset += sizeof(IMAGE_IMPORT_DESCRIPTOR);
            const uint64_t name_offset = file_offset(view, nt, sections, descriptor->Name);
            if (name_offset == 0 || name_offset >= view.size) continue;
            const char* name = reinterpret_cast<const char*>(view.bytes + name_offset);
            if (strnlen(name, view.size - name_offset) == view.size - name_offset || is_api_set(name)) continue;
            bool in_system_directory = false;
            if (!find_dll(name, found, in_system_directory)) {
                report_missing(name, path);
                reported = true;
            } else if (!in_system_directory) {
                // found is overwritten below: the walk goes on from a copy.
                wchar_t* next = _wcsdup(found);
                if (next != nullptr) reported = walk_imports(next, depth + 1);
                free(next);
            }
        }
    }
    UnmapViewOfFile(view.bytes);
    return reported;
}

void add_search_directory(const wchar_t* directory)
{
    if (directory[0] == 0 || wcslen(directory) >= path_capacity) return;
    for (int i = 0; i < search_directory_count; ++i) {
        if (_wcsicmp(walk->search_directories[i], directory) == 0) return;
    }
    wcscpy(walk->search_directories[search_directory_count++], directory);
}

}  // namespace

void print_missing_import(const wchar_t* main_dll)
{
    const size_t length = wcslen(main_dll);
    if (length >= path_capacity) return;
    // Without the memory there is no name to add: the load's own report
    // still follows.
    if (walk == nullptr) walk = static_cast<import_walk*>(system_calls.heap_alloc(GetProcessHeap(), 0, sizeof *walk));
    if (walk == nullptr) return;
    wchar_t* const own_directory = walk->own_directory;
    wcscpy(own_directory, main_dll);
    wchar_t* last = wcsrchr(own_directory, L'\\');
    if (last == nullptr) return;
    *last = 0;
    static wchar_t system_directory[MAX_PATH + 1];
    const UINT system_length = GetSystemDirectoryW(system_directory, MAX_PATH + 1);
    if (system_length == 0 || system_length > MAX_PATH) return;
    search_directory_count = 0;
    add_search_directory(own_directory);
    add_search_directory(extraction_directory);
    // Last, so that find_dll knows a system DLL by its index.
    wcscpy(walk->search_directories[search_directory_count++], system_directory);
    walk_imports(main_dll, 0);
}
