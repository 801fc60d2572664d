// The record loop in this process, over record streams made here: file
// writing chunk by chunk through the system-call seam, the name and path
// limits, the failures, and the nested hand-off to a main program DLL.
#include <zstd.h>

#include <vector>

#include "launcher/run_directory/run_mark.h"
#include "launcher/unpack/record_loop.h"
#include "paths/directory_creation.h"
#include "paths/wide_buffer.h"
#include "payload/payload_stream.h"
#include "tests/win/core/core_test_util.h"
#include "tests/win/support/payload_builder.h"

using namespace payload_builder;
using core_test::captured;

namespace {

// The compressed stream has to outlive every read of it.
bytes current_input;

// Points the loop at dir and opens the stream over stream_bytes, as the
// start-up sequence would.
void start_loop(const std::wstring& dir, const bytes& stream_bytes)
{
    bounded_copy(extraction_directory, record_path_capacity, dir.c_str());
    first_record_path[0] = 0;
    forget_known_directories();
    current_input = compress(stream_bytes);
    open_payload_stream(reinterpret_cast<const unsigned char*>(current_input.data()), current_input.size());
}

std::vector<DWORD> write_lengths;
std::vector<std::wstring> create_calls;

BOOL WINAPI counting_write_file(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    write_lengths.push_back(length);
    return default_system_calls.write_file(file, data, length, written, overlapped);
}

HANDLE WINAPI recording_create_file(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE template_file)
{
    // A look at a place (is a link above it?) is no record's file.
    if ((access & GENERIC_WRITE) == 0) {
        return default_system_calls.create_file(path, access, share, security, disposition, flags, template_file);
    }
    // Only ever a new file: what stood at the name went first, as itself.
    const bool as_expected = access == GENERIC_WRITE && share == FILE_SHARE_WRITE && security == nullptr &&
                             disposition == CREATE_NEW && flags == 0 && template_file == nullptr;
    create_calls.push_back(std::wstring(path) + (as_expected ? L"" : L" <unexpected arguments>"));
    return default_system_calls.create_file(path, access, share, security, disposition, flags, template_file);
}

BOOL WINAPI failing_write_file(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)
{
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

std::wstring fixture_dll(const wchar_t* name)
{
    return core_test::program_directory() + L"\\" + name;
}

}  // namespace

TEST(RecordLoop, HeaderOfASoundPayloadPasses)
{
    check_payload_header();  // returns only for "ZQY"
}

TEST(RecordLoop, WritesEveryRecordInChunksOfAtMost32768Bytes)
{
    system_call_guard guard;
    const std::wstring dir = core_test::shared_dir(L"out");
    const bytes exact = pattern_bytes(32768, 1), over = pattern_bytes(32769, 2), twice = pattern_bytes(65536, 3);
    start_loop(dir, record(L"main.dll", "MZ") + record(L"zero.bin", "") + record(L"exact.bin", exact) +
                        record(L"over.bin", over) + record(L"twice.bin", twice) +
                        record(L"sub\\deeper\\leaf.txt", "leaf") + record(L"sub\\other.txt", "other") + end_record());
    write_lengths.clear();
    create_calls.clear();
    system_calls.write_file = counting_write_file;
    system_calls.create_file = recording_create_file;

    EXPECT_EQ(extract_payload(launcher_role::extracting, 0, nullptr), 0);

    EXPECT_TRUE(extraction_started.load());
    EXPECT_EQ(std::wstring(first_record_path), dir + L"\\main.dll");
    EXPECT_EQ(payload_stream.decoder_context, nullptr) << "the stream is closed after the end record";
    // No call for the empty record; 32,769 bytes go as 32,768 and 1.
    EXPECT_EQ(write_lengths, (std::vector<DWORD>{2, 32768, 32768, 1, 32768, 32768, 4, 5}));
    EXPECT_EQ(create_calls, (std::vector<std::wstring>{dir + L"\\main.dll", dir + L"\\zero.bin", dir + L"\\exact.bin",
                                                       dir + L"\\over.bin", dir + L"\\twice.bin",
                                                       dir + L"\\sub\\deeper\\leaf.txt", dir + L"\\sub\\other.txt"}));
    EXPECT_EQ(list_tree(dir),
              (std::vector<std::wstring>{L"exact.bin", L"main.dll", L"over.bin", L"sub\\", L"sub\\deeper\\",
                                         L"sub\\deeper\\leaf.txt", L"sub\\other.txt", L"twice.bin", L"zero.bin"}));
    EXPECT_EQ(read_file_bytes(dir + L"\\zero.bin"), "");
    EXPECT_EQ(read_file_bytes(dir + L"\\exact.bin"), exact);
    EXPECT_EQ(read_file_bytes(dir + L"\\over.bin"), over);
    EXPECT_EQ(read_file_bytes(dir + L"\\twice.bin"), twice);
    EXPECT_EQ(read_file_bytes(dir + L"\\sub\\deeper\\leaf.txt"), "leaf");
}

int home_lookups = 0;

HRESULT WINAPI counting_get_folder_path(HWND window, int csidl, HANDLE token, DWORD flags, LPWSTR path)
{
    ++home_lookups;
    return default_system_calls.sh_get_folder_path(window, csidl, token, flags, path);
}

// The home directory is looked up (loading shell32, user32 and gdi32) only
// when the climb could reach it: never while it stays inside an extraction
// directory that this run creates; at the first record when the directory
// was there before.
TEST(RecordLoop, HomeIsLookedUpOnlyWhenTheExtractionDirectoryWasThere)
{
    system_call_guard guard;
    system_calls.sh_get_folder_path = counting_get_folder_path;
    const std::wstring parent = core_test::shared_dir(L"out");
    const struct {
        const char* name;
        bool was_there;
        int lookups;
    } cases[] = {{"new directory", false, 0}, {"directory that was there", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring dir = parent + L"\\run";
        remove_tree(dir);
        if (c.was_there) make_directories(dir);
        home_lookups = 0;
        start_loop(dir, record(L"main.dll", "MZ") + record(L"sub\\deeper\\leaf.txt", "leaf") + end_record());
        EXPECT_EQ(extract_payload(launcher_role::extracting, 0, nullptr), 0);
        // The run's hold on its in-use mark, which its clean-up would let go.
        release_held_run_mark();
        EXPECT_EQ(home_lookups, c.lookups);
        EXPECT_EQ(read_file_bytes(dir + L"\\sub\\deeper\\leaf.txt"), "leaf");
    }
}

// The extraction directory comes with the first record: a payload that holds
// none leaves the file system as it was, in-use mark and all.
TEST(RecordLoop, PayloadWithoutRecordsMakesNoDirectory)
{
    const std::wstring dir = core_test::shared_dir(L"out") + L"\\no-records";
    remove_tree(dir);
    start_loop(dir, end_record());
    EXPECT_EQ(extract_payload(launcher_role::extracting, 0, nullptr), 0);
    release_held_run_mark();
    EXPECT_FALSE(path_exists(dir));
}

TEST(RecordLoop, ExistingFileIsReplaced)
{
    const std::wstring dir = core_test::shared_dir(L"out");
    write_file_bytes(dir + L"\\a.txt", std::string(1000, 'o'));
    start_loop(dir, record(L"a.txt", "new") + end_record());
    extract_payload(launcher_role::extracting, 0, nullptr);
    EXPECT_EQ(read_file_bytes(dir + L"\\a.txt"), "new");
}

TEST(RecordLoop, NameAndPathMustFit4096UnitsOrThePayloadIsDamaged)
{
    const std::wstring dir = core_test::shared_dir(L"out");
    const size_t d = dir.size();
    // dir, "\" and the name, with the terminator: 4,096 units fit.
    const std::wstring fits(4094 - d, L'n');
    const struct {
        const char* name;
        std::wstring record_name;
        DWORD status;
        std::string err;
    } cases[] = {
        // The path is built whole; the file system then refuses the name.
        {"path of 4,095 units", fits, 2,
         "Error, failed to open '" + to_utf8(dir + L"\\" + fits) + "' for writing.\r\n"},
        // Longer is no name a payload can hold here: a damaged payload.
        {"path of 4,096 units", fits + L"n", 2, ""},
        {"name of 4,094 units", std::wstring(4094, L'n'), 2, ""},
        {"name of 4,095 units", std::wstring(4095, L'n'), 2, ""},
        {"name of 4,096 units", std::wstring(4096, L'n'), 2, ""},
        {"name of 70,000 units", std::wstring(70000, L'n'), 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        captured result;
        CORE_EXPECT_EXIT_CAPTURED(
            {
                core_test::shared_dir(L"out");
                start_loop(dir, record(L"first.txt", "first") + record(c.record_name, "x") + end_record());
                extract_payload(launcher_role::extracting, 0, nullptr);
            },
            c.status, result);
        EXPECT_EQ(result.out, c.err.empty() ? "Error, couldn't decode attached data.\r\n" : "");
        EXPECT_EQ(result.err, c.err);
        // What was written before the failure stays.
        EXPECT_EQ(file_text_or_missing(dir + L"\\first.txt"), "first");
    }
}

TEST(RecordLoop, OpenFailureOnTheThirdRecordKeepsTheFirstTwo)
{
    const std::wstring dir = core_test::shared_dir(L"out");
    captured result;
    CORE_EXPECT_EXIT_CAPTURED(
        {
            // The third record's parent is the second record's file.
            start_loop(dir, record(L"a.txt", "one") + record(L"b\\c.txt", "two") + record(L"b\\c.txt\\d.txt", "3") +
                                end_record());
            extract_payload(launcher_role::extracting, 0, nullptr);
        },
        2, result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error, failed to open '" + to_utf8(dir) + "\\b\\c.txt\\d.txt' for writing.\r\n");
    EXPECT_EQ(read_file_bytes(dir + L"\\a.txt"), "one");
    EXPECT_EQ(read_file_bytes(dir + L"\\b\\c.txt"), "two");
}

TEST(RecordLoop, StreamThatEndsAfterANameMakesNoFileOrDirectoryForIt)
{
    const std::wstring dir = core_test::shared_dir(L"out");
    bytes stream = record(L"first.txt", "first");
    append_name(stream, L"sub\\second.txt");
    captured result;
    CORE_EXPECT_EXIT_CAPTURED(
        {
            start_loop(dir, stream);
            extract_payload(launcher_role::extracting, 0, nullptr);
        },
        2, result);
    EXPECT_EQ(result.out, "Error, couldn't decode attached data.\r\n");
    EXPECT_EQ(result.err, "");
    // Its size was never there, so neither is its file or its directory.
    EXPECT_EQ(list_tree(dir), std::vector<std::wstring>{L"first.txt"});
}

TEST(RecordLoop, NameThatLeadsOutsideIsADecodeFailureAndWritesNothingThere)
{
    const std::wstring dir = core_test::shared_dir(L"out\\inner");
    const std::wstring outside = dir.substr(0, dir.rfind(L'\\'));
    for (const wchar_t* name : {L"..\\escape.txt", L"sub\\..\\..\\escape.txt", L"sub/../../escape.txt"}) {
        SCOPED_TRACE(to_utf8(name));
        captured result;
        CORE_EXPECT_EXIT_CAPTURED(
            {
                start_loop(dir, record(L"first.txt", "first") + record(name, "x") + end_record());
                extract_payload(launcher_role::extracting, 0, nullptr);
            },
            2, result);
        EXPECT_EQ(result.out, "Error, couldn't decode attached data.\r\n");
        EXPECT_FALSE(path_exists(outside + L"\\escape.txt"));
        EXPECT_EQ(list_tree(dir), std::vector<std::wstring>{L"first.txt"});
    }
}

TEST(RecordLoop, WriteFailureReportsTheSystemError)
{
    const std::wstring dir = core_test::shared_dir(L"out");
    captured result;
    CORE_EXPECT_EXIT_CAPTURED(
        {
            system_calls.write_file = failing_write_file;
            start_loop(dir, record(L"a.txt", "data") + end_record());
            extract_payload(launcher_role::extracting, 0, nullptr);
        },
        2, result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              core_test::system_error_line("Error, couldn't unpack file to target path.", ERROR_DISK_FULL));
    EXPECT_EQ(read_file_bytes(dir + L"\\a.txt"), "") << "the file was created before the write";
}

TEST(RecordLoop, NestedRoleRunsTheFirstRecordAndReadsNothingMore)
{
    env_guard env({L"PROBE_EXIT", L"PROBE_REPORT"});
    const std::wstring dir = core_test::shared_dir(L"out");
    const std::wstring report = core_test::shared_path(L"report.txt");
    CopyFileW(fixture_dll(L"probe.dll").c_str(), (dir + L"\\probe.dll").c_str(), FALSE);
    SetEnvironmentVariableW(L"PROBE_EXIT", L"37");
    SetEnvironmentVariableW(L"PROBE_REPORT", report.c_str());

    // The stream ends right after the first name: reading its size would be
    // a decode failure.
    bytes name;
    append_name(name, L"probe.dll");
    start_loop(dir, name);
    wchar_t program[] = L"program", argument[] = L"an argument";
    wchar_t* argv[] = {program, argument, nullptr};

    EXPECT_EQ(extract_payload(launcher_role::nested, 2, argv), 37);

    const probe_report seen = read_probe_report(report);
    EXPECT_EQ(seen.argc, 2);
    EXPECT_EQ(seen.argv, (std::vector<std::wstring>{L"program", L"an argument"}));
    EXPECT_EQ(seen.dll_path, dir + L"\\probe.dll");
    EXPECT_EQ(std::wstring(first_record_path), dir + L"\\probe.dll");
    EXPECT_EQ(list_tree(dir), std::vector<std::wstring>{L"probe.dll"}) << "nested instances write nothing";
    // The launcher keeps the DLL loaded; the test lets it go so the scratch
    // directory can be removed.
    FreeLibrary(GetModuleHandleW((dir + L"\\probe.dll").c_str()));
}

TEST(RecordLoop, NestedRoleFailures)
{
    const std::wstring dir = core_test::shared_dir(L"out");
    CopyFileW(fixture_dll(L"no_entry.dll").c_str(), (dir + L"\\no_entry.dll").c_str(), FALSE);
    const std::wstring missing = dir + L"\\missing.dll";
    LoadLibraryExW(missing.c_str(), nullptr, 0xD00);
    const DWORD missing_code = GetLastError();

    const struct {
        const char* name;
        bytes stream;
        std::string out;
        std::string err;
    } cases[] = {
        // A further child would meet the same empty payload: end here.
        {"no record at all", end_record(), "",
         core_test::system_error_line("Error, load DLL.", ERROR_FILE_NOT_FOUND)},
        {"DLL that cannot be loaded", record(L"missing.dll", "MZ") + end_record(), "",
         core_test::system_error_line("Error, load DLL.", missing_code)},
        {"DLL without run_code", record(L"no_entry.dll", "MZ") + end_record(),
         "Error, DLL entry point not found.\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        captured result;
        CORE_EXPECT_EXIT_CAPTURED(
            {
                start_loop(dir, c.stream);
                extract_payload(launcher_role::nested, 0, nullptr);
            },
            2, result);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}
