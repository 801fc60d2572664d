// The floor: only the unavoidable work of one launcher run, with the
// launcher's calls and sizes, so that every benchmark figure can be a ratio
// against it. One run of
//
//   floor <frame file> [--shell-delete | --by-name-delete]
//
// maps the Zstandard frame of a packed executable (as the loader maps the
// payload with the image), decodes it through a 128 KiB window, creates each
// directory of the record stream once and each file with the launcher's
// CreateFileW arguments, writes the data in chunks of at most 32,768 bytes,
// starts one copy of itself that returns at once (argument "child"), and
// deletes the tree with delete_directory_tree on its own thread (with
// --shell-delete: with SHFileOperationW, as the launcher did before, for the
// clean-up figure; with --by-name-delete: entry by entry by name, the
// deletion before it went through checked handles, for the cost of the checks).
// It prints the time of each phase, and with VOSKAR_PHASE_REPORT set appends
// the same timestamps as the launcher's timing build. Ends with status 1 when
// a step fails, after saying which.
#include <windows.h>
#include <shellapi.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_set>

#include <zstd.h>

#include "bench/by_name_tree_deletion.h"
#include "launcher/run_directory/tree_deletion.h"
#include "rules/record_format.h"
#include "runtime/phase_timing.h"

namespace {

constexpr size_t window_size = 131072;

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "floor: %s (error %lu)\n", what, GetLastError());
    exit(1);
}

// The decoded stream over one window: bytes are taken in place where they lie
// in the window, and copied only where a piece crosses a refill.
struct stream {
    ZSTD_DCtx* decoder;
    ZSTD_inBuffer input;
    unsigned char* window;
    size_t fill;
    size_t cursor;
    bool was_full;
};

void refill(stream& s)
{
    if (s.input.pos >= s.input.size && !s.was_full) fail("the frame ended early");
    ZSTD_outBuffer output = {s.window, window_size, 0};
    PHASE_SPAN_START(decode_start);
    const size_t result = ZSTD_decompressStream(s.decoder, &output, &s.input);
    PHASE_SPAN_END(decoding, decode_start);
    if (ZSTD_isError(result)) fail("the frame does not decode");
    s.fill = output.pos;
    s.cursor = 0;
    s.was_full = output.pos == window_size;
}

// Up to want bytes in place; returns how many (at least 1).
size_t take(stream& s, const unsigned char** bytes, size_t want)
{
    while (s.cursor == s.fill) refill(s);
    size_t k = s.fill - s.cursor;
    if (k > want) k = want;
    *bytes = s.window + s.cursor;
    s.cursor += k;
    return k;
}

void read_exact(stream& s, unsigned char* out, size_t count)
{
    while (count != 0) {
        const unsigned char* bytes = nullptr;
        const size_t k = take(s, &bytes, count);
        memcpy(out, bytes, k);
        out += k;
        count -= k;
    }
}

unsigned char chunk[record_chunk_size];

// Every directory made so far, and the one the last file went into.
std::unordered_set<std::wstring> made;
std::wstring last_parent;

void make_parents(const std::wstring& file)
{
    const size_t cut = file.rfind(L'\\');
    std::wstring parent = file.substr(0, cut);
    if (parent == last_parent) return;
    if (made.find(parent) == made.end()) {
        // The first known ancestor, then the missing levels top down.
        size_t known = parent.size();
        while (made.find(parent.substr(0, known)) == made.end()) {
            known = parent.rfind(L'\\', known - 1);
        }
        for (size_t next = parent.find(L'\\', known + 1);; next = parent.find(L'\\', next + 1)) {
            const std::wstring level = parent.substr(0, next);
            PHASE_COUNT(directory_calls);
            if (!CreateDirectoryW(level.c_str(), nullptr)) fail("CreateDirectoryW failed");
            made.insert(level);
            if (next == std::wstring::npos) break;
        }
    }
    last_parent = parent;
}

void write_record(stream& s, const std::wstring& path, uint64_t size)
{
    PHASE_SPAN_START(directories_start);
    make_parents(path);
    PHASE_SPAN_END(directories, directories_start);

    PHASE_SPAN_START(creation_start);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    PHASE_SPAN_END(file_creation, creation_start);
    if (file == INVALID_HANDLE_VALUE) fail("CreateFileW failed");
    while (size != 0) {
        const size_t length = size < record_chunk_size ? static_cast<size_t>(size) : record_chunk_size;
        const unsigned char* bytes = nullptr;
        size_t k = take(s, &bytes, length);
        if (k < length) {
            // The chunk crosses a refill: gathered in the chunk buffer.
            memcpy(chunk, bytes, k);
            read_exact(s, chunk + k, length - k);
            bytes = chunk;
            k = length;
        }
        DWORD written = 0;
        PHASE_SPAN_START(write_start);
        const BOOL wrote = WriteFile(file, bytes, static_cast<DWORD>(k), &written, nullptr);
        PHASE_SPAN_END(writing, write_start);
        if (!wrote) fail("WriteFile failed");
        size -= k;
    }
    PHASE_SPAN_START(close_start);
    CloseHandle(file);
    PHASE_SPAN_END(closing, close_start);
}

void extract(const unsigned char* frame, size_t frame_size, const std::wstring& directory)
{
    stream s{};
    s.window = static_cast<unsigned char*>(malloc(window_size));
    s.decoder = ZSTD_createDCtx();
    if (s.window == nullptr || s.decoder == nullptr) fail("out of memory");
    s.input = {frame, frame_size, 0};

    PHASE_MARK(loop_start);
    std::wstring name;
    for (;;) {
        name.clear();
        for (;;) {
            unsigned char unit[2];
            read_exact(s, unit, 2);
            const wchar_t c = static_cast<wchar_t>(unit[0] | (unit[1] << 8));
            if (c == 0) break;
            name += c;
        }
        if (name.empty()) break;
        unsigned char size_bytes[8];
        read_exact(s, size_bytes, 8);
        uint64_t size = 0;
        for (int i = 7; i >= 0; --i) size = (size << 8) | size_bytes[i];
        write_record(s, directory + L"\\" + name, size);
    }
    ZSTD_freeDCtx(s.decoder);
    free(s.window);
    PHASE_MARK(loop_end);
}

void start_child()
{
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) fail("GetModuleFileNameW failed");
    std::wstring command = L"\"" + std::wstring(own) + L"\" child";

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    PHASE_MARK(child_create);
    if (!CreateProcessW(own, command.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startup, &process)) {
        fail("CreateProcessW failed");
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    PHASE_MARK(child_ended);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (code != 0) fail("the child failed");
}

void shell_delete(const std::wstring& directory)
{
    std::wstring from = directory;
    from.push_back(L'\0');  // the list ends with two NULs
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.pTo = L"";
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    operation.lpszProgressTitle = L"";
    // Looked up here, so that the floor's own start does not load shell32.
    HMODULE shell32 = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const auto file_operation = reinterpret_cast<decltype(&::SHFileOperationW)>(
        reinterpret_cast<void*>(shell32 != nullptr ? GetProcAddress(shell32, "SHFileOperationW") : nullptr));
    if (file_operation == nullptr) fail("no SHFileOperationW");
    file_operation(&operation);
}

double ms_between(int64_t from, int64_t to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to - from) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

int64_t qpc()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    PHASE_MARK(entry);
    const int64_t entry = qpc();
    if (argc == 2 && wcscmp(argv[1], L"child") == 0) {
        PHASE_MARK(run_code);
        PHASE_REPORT("nested");
        return 0;
    }
    const bool use_shell = argc == 3 && wcscmp(argv[2], L"--shell-delete") == 0;
    const bool by_name = argc == 3 && wcscmp(argv[2], L"--by-name-delete") == 0;
    if (argc < 2 || argc > 3 || (argc == 3 && !use_shell && !by_name)) {
        fprintf(stderr, "usage: floor <frame file> [--shell-delete | --by-name-delete]\n");
        return 2;
    }
    // The floor is single-threaded: its deletion too.
    limit_tree_deletion_helpers(0);

    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("cannot open the frame file");
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) fail("GetFileSizeEx failed");
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) fail("CreateFileMappingW failed");
    const void* frame = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (frame == nullptr) fail("MapViewOfFile failed");

    wchar_t temp[MAX_PATH];
    const DWORD temp_length = GetTempPathW(MAX_PATH, temp);
    if (temp_length == 0 || temp_length >= MAX_PATH) fail("GetTempPathW failed");
    std::wstring directory = temp;
    if (directory.back() == L'\\') directory.pop_back();
    made.insert(directory);
    directory += L"\\floor_" + std::to_wstring(GetCurrentProcessId());

    const int64_t loop_start = qpc();
    extract(static_cast<const unsigned char*>(frame), static_cast<size_t>(size.QuadPart), directory);
    const int64_t loop_end = qpc();
    start_child();
    const int64_t child_ended = qpc();
    PHASE_MARK(deletion_start);
    PHASE_COUNT(deletion_rounds);
    if (use_shell) {
        shell_delete(directory);
    } else if (by_name) {
        if (!delete_directory_tree_by_name(directory.c_str())) fail("the deletion by name left the directory");
    } else if (!delete_directory_tree(directory.c_str())) {
        fail("delete_directory_tree left the directory");
    }
    PHASE_MARK(deletion_end);
    const int64_t deleted = qpc();
    if (GetFileAttributesW(directory.c_str()) != INVALID_FILE_ATTRIBUTES) fail("the tree is still there");
    UnmapViewOfFile(frame);
    CloseHandle(mapping);
    CloseHandle(file);
    PHASE_REPORT("extracting");

    const double decoding = phase_span_ms(phase_span::decoding);
    const double directories = phase_span_ms(phase_span::directories);
    const double creation = phase_span_ms(phase_span::file_creation);
    const double writing = phase_span_ms(phase_span::writing);
    const double closing = phase_span_ms(phase_span::closing);
    const double loop = ms_between(loop_start, loop_end);
    printf("floor: preparation %.1f ms; decoding %.1f ms, directory creation %.1f ms, file creation %.1f ms, "
           "writing %.1f ms, closing %.1f ms, rest of the loop %.1f ms; child %.1f ms; deletion (%s) %.1f ms\n",
           ms_between(entry, loop_start), decoding, directories, creation, writing, closing,
           loop - decoding - directories - creation - writing - closing, ms_between(loop_end, child_ended),
           use_shell ? "SHFileOperationW"
           : by_name ? "by name"
                     : "direct",
           ms_between(child_ended, deleted));
    return 0;
}
