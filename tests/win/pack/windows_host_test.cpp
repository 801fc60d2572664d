// voskar-pack.exe, the packer built for Windows hosts, run under Wine: it
// packs the sample application byte for byte as the Linux voskar-pack does
// (the pack_hello_console fixture), with Windows paths in its arguments
// (absolute and relative, a drive root among them), handles file names
// beyond ASCII, and writes paths in its messages with backslashes; its
// extract refuses names that Windows reads as devices or as other names.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/win/support/payload_builder.h"
#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/support.h"
#include "windows_host_paths.h"

namespace {

const std::wstring pack_exe = VOSKAR_PACK_EXE;
const std::wstring hello_dll = VOSKAR_HELLO_DLL;
const std::wstring hello_app = VOSKAR_HELLO_APP;

process_result run_pack(const std::vector<std::wstring>& arguments, const std::wstring& temp,
                        const std::wstring& working_directory = {})
{
    std::vector<std::wstring> command = {pack_exe};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_process(pack_exe, build_command_line(command), temp_env(temp), working_directory);
}

TEST(PackOnWindows, SampleApplicationIsByteIdenticalToTheLinuxPackAndRuns)
{
    std::wstring dir = make_test_dir(L"pack_on_windows");
    std::wstring temp = dir + L"\\temp";
    make_directories(temp);
    // The same file name as the fixture: the product name comes from it.
    std::wstring output = dir + L"\\pack_hello_console.exe";
    process_result packed = run_pack({L"-o", output, L"--console", hello_dll, hello_app + L"\\"}, temp);
    ASSERT_EQ(packed.exit_code, 0u) << packed.err;
    EXPECT_EQ(packed.err, "");
    EXPECT_EQ(list_tree(dir), (std::vector<std::wstring>{L"pack_hello_console.exe", L"temp\\"}))
        << "no work files left";

    std::string linux_pack = read_file_bytes(voskar_fixture_path(L"pack_hello_console.exe"));
    std::string windows_pack = read_file_bytes(output);
    EXPECT_EQ(windows_pack.size(), linux_pack.size());
    EXPECT_TRUE(windows_pack == linux_pack) << "voskar-pack.exe and the Linux voskar-pack differ";

    // A rebuild packs again over the executable that is there.
    packed = run_pack({L"-o", output, L"--console", hello_dll, hello_app + L"\\"}, temp);
    ASSERT_EQ(packed.exit_code, 0u) << packed.err;
    EXPECT_TRUE(read_file_bytes(output) == linux_pack) << "the second pack differs";

    process_result run = run_process(output, build_command_line({output, L"from", L"windows"}), temp_env(temp));
    EXPECT_EQ(run.exit_code, 0u) << run.err;
    EXPECT_NE(run.out.find("greeting: "), std::string::npos) << run.out;
    EXPECT_EQ(list_tree(temp), std::vector<std::wstring>{}) << "extraction directory removed";
}

TEST(PackOnWindows, AnEarlierOutputInThePackedDirectoryIsReplacedNotPacked)
{
    std::wstring dir = make_test_dir(L"pack_on_windows_rebuild");
    const scratch_place_guard scratch_removal(dir);
    make_directories(dir + L"\\tree");
    write_file_bytes(dir + L"\\tree\\main.dll", read_file_bytes(voskar_fixture_path(L"probe.dll")));
    write_file_bytes(dir + L"\\tree\\data.txt", "data");
    std::wstring output = dir + L"\\tree\\app.exe";
    const std::vector<std::wstring> pack = {
        L"-q", L"-o", output, L"--level", L"1", dir + L"\\tree\\main.dll", dir + L"\\tree"};
    process_result first = run_pack(pack, dir);
    ASSERT_EQ(first.exit_code, 0u) << first.err;
    const std::string first_bytes = read_file_bytes(output);
    process_result second = run_pack(pack, dir);
    ASSERT_EQ(second.exit_code, 0u) << second.err;
    EXPECT_TRUE(read_file_bytes(output) == first_bytes) << "the second pack took the first one in";
    // An output that names a file to pack is refused, and the file stays.
    process_result refused =
        run_pack({L"-q", L"-o", dir + L"\\tree\\data.txt", dir + L"\\tree\\main.dll", dir + L"\\tree"}, dir);
    EXPECT_EQ(refused.exit_code, 1u) << refused.err;
    EXPECT_EQ(read_file_bytes(dir + L"\\tree\\data.txt"), "data");
}

TEST(PackOnWindows, NamesBeyondAsciiAreListedAndExtractedAsUtf8)
{
    std::wstring dir = make_test_dir(L"pack_on_windows_names");
    make_directories(dir + L"\\tree\\d\u00e4t\u00e4");
    write_file_bytes(dir + L"\\tree\\d\u00e4t\u00e4\\gr\u00fc\u00df \u6f22.txt", "content");
    write_file_bytes(dir + L"\\main.dll", read_file_bytes(voskar_fixture_path(L"probe.dll")));
    std::wstring output = dir + L"\\app.exe";
    process_result packed = run_pack({L"-o", output, L"--level", L"3", dir + L"\\main.dll", dir + L"\\tree"}, dir);
    ASSERT_EQ(packed.exit_code, 0u) << packed.err;

    process_result listed = run_pack({L"list", output}, dir);
    EXPECT_EQ(listed.exit_code, 0u) << listed.err;
    const char* listed_name = "d\xc3\xa4t\xc3\xa4\\gr\xc3\xbc\xc3\x9f \xe6\xbc\xa2.txt";  // UTF-8
    EXPECT_NE(listed.out.find(listed_name), std::string::npos) << listed.out;

    process_result extracted = run_pack({L"extract", output, dir + L"\\files"}, dir);
    EXPECT_EQ(extracted.exit_code, 0u) << extracted.err;
    EXPECT_EQ(read_file_bytes(dir + L"\\files\\d\u00e4t\u00e4\\gr\u00fc\u00df \u6f22.txt"), "content");

    // Two names that differ only in letter case beyond ASCII, from two
    // directories, would be one file on Windows.
    make_directories(dir + L"\\other\\D\u00c4T\u00c4");
    write_file_bytes(dir + L"\\other\\D\u00c4T\u00c4\\GR\u00dc\u00df \u6f22.txt", "other");
    process_result refused =
        run_pack({L"-o", dir + L"\\twice.exe", dir + L"\\main.dll", dir + L"\\tree", dir + L"\\other"}, dir);
    EXPECT_EQ(refused.exit_code, 1u);
    EXPECT_NE(refused.err.find("would be the same file on Windows"), std::string::npos) << refused.err;
}

TEST(PackOnWindows, RelativeWindowsPathsStartFromTheCurrentDirectory)
{
    std::wstring dir = make_test_dir(L"pack_on_windows_relative");
    make_directories(dir + L"\\work");
    make_directories(dir + L"\\out");
    make_directories(dir + L"\\data\\sub");
    write_file_bytes(dir + L"\\data\\sub\\file.txt", "data");
    write_file_bytes(dir + L"\\main.dll", read_file_bytes(voskar_fixture_path(L"probe.dll")));
    process_result packed = run_pack({L"-o", L"..\\out\\app.exe", L"--level", L"3", L"..\\main.dll", L"..\\data\\"},
                                     dir, dir + L"\\work");
    ASSERT_EQ(packed.exit_code, 0u) << packed.err;
    EXPECT_EQ(list_tree(dir + L"\\out"), std::vector<std::wstring>{L"app.exe"});

    process_result listed = run_pack({L"list", L"out\\app.exe"}, dir, dir);
    EXPECT_EQ(listed.exit_code, 0u) << listed.err;
    EXPECT_NE(listed.out.find("main.dll"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("sub\\file.txt"), std::string::npos) << listed.out;
}

TEST(PackOnWindows, FileListSourcesAreWindowsPaths)
{
    std::wstring dir = make_test_dir(L"pack_on_windows_list");
    make_directories(dir + L"\\data\\sub");
    write_file_bytes(dir + L"\\data\\sub\\file.txt", "data");
    write_file_bytes(dir + L"\\main.dll", read_file_bytes(voskar_fixture_path(L"probe.dll")));
    // A relative source names its record by its components, "." dropped, as
    // on Linux; an absolute one (a drive, a root) needs SOURCE=NAME.
    write_file_bytes(dir + L"\\files.txt", ".\\data\\sub\\file.txt\r\ndata/sub/file.txt=copy.txt\r\n");
    process_result packed =
        run_pack({L"-o", L"app.exe", L"--level", L"3", L"--files-from", L"files.txt", L"main.dll"}, dir, dir);
    ASSERT_EQ(packed.exit_code, 0u) << packed.err;
    process_result listed = run_pack({L"list", L"app.exe"}, dir, dir);
    EXPECT_NE(listed.out.find("  data\\sub\\file.txt"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  copy.txt"), std::string::npos) << listed.out;

    for (std::wstring absolute : {dir + L"\\data\\sub\\file.txt", std::wstring(L"\\data\\sub\\file.txt")}) {
        write_file_bytes(dir + L"\\absolute.txt", to_utf8(absolute) + "\r\n");
        process_result refused =
            run_pack({L"-o", L"other.exe", L"--files-from", L"absolute.txt", L"main.dll"}, dir, dir);
        EXPECT_EQ(refused.exit_code, 1u);
        EXPECT_NE(refused.err.find("cannot name its record"), std::string::npos) << refused.err;
    }
}

TEST(PackOnWindows, MessagesWritePathsWithBackslashes)
{
    std::wstring dir = make_test_dir(L"pack_on_windows_messages");
    make_directories(dir + L"\\tree\\sub");
    write_file_bytes(dir + L"\\tree\\sub\\file.txt", "data");
    write_file_bytes(dir + L"\\main.dll", read_file_bytes(voskar_fixture_path(L"probe.dll")));
    std::wstring slashed = dir;
    for (wchar_t& c : slashed) {
        if (c == L'\\') c = L'/';
    }
    // Arguments given with '/', and a directory with a separator at its end.
    process_result packed = run_pack(
        {L"-v", L"-o", slashed + L"/app.exe", L"--level", L"3", slashed + L"/main.dll", slashed + L"/tree/"}, dir);
    ASSERT_EQ(packed.exit_code, 0u) << packed.err;
    EXPECT_NE(packed.err.find("from " + to_utf8(dir) + "\\tree\\sub\\file.txt"), std::string::npos) << packed.err;
    EXPECT_EQ(packed.err.find('/'), std::string::npos) << packed.err;

    // A name in the payload joined to the directory given.
    make_directories(dir + L"\\files");
    write_file_bytes(dir + L"\\files\\sub", "in the way");
    process_result extracted = run_pack({L"extract", dir + L"\\app.exe", slashed + L"/files"}, dir);
    EXPECT_EQ(extracted.exit_code, 1u);
    EXPECT_NE(extracted.err.find("cannot create directory '" + to_utf8(dir) + "\\files\\sub'"), std::string::npos)
        << extracted.err;

    // The share files looked up beside the program's own directory.
    make_directories(dir + L"\\alone\\bin");
    std::wstring alone = dir + L"\\alone\\bin\\voskar-pack.exe";
    write_file_bytes(alone, read_file_bytes(pack_exe));
    process_result kitless = run_process(
        alone, build_command_line({alone, L"-o", dir + L"\\other.exe", dir + L"\\main.dll"}), temp_env(dir));
    EXPECT_EQ(kitless.exit_code, 1u);
    EXPECT_NE(kitless.err.find(to_utf8(dir) + "\\alone\\bin\\..\\share\\voskar\\"), std::string::npos) << kitless.err;
    EXPECT_EQ(kitless.err.find('/'), std::string::npos) << kitless.err;
}

TEST(PackOnWindows, ADriveRootKeepsItsSeparator)
{
    // A payload whose one record is named "windows": extracted into C:\ it
    // meets C:\windows and stops before anything is written.
    std::wstring dir = make_test_dir(L"pack_on_windows_root");
    write_file_bytes(dir + L"\\windows", read_file_bytes(voskar_fixture_path(L"probe.dll")));
    process_result packed = run_pack({L"-o", dir + L"\\app.exe", L"--level", L"3", dir + L"\\windows"}, dir);
    ASSERT_EQ(packed.exit_code, 0u) << packed.err;
    for (const wchar_t* root : {L"C:\\", L"C:/", L"C:\\\\"}) {
        SCOPED_TRACE(to_utf8(root));
        process_result extracted = run_pack({L"extract", dir + L"\\app.exe", root}, dir);
        EXPECT_EQ(extracted.exit_code, 1u);
        EXPECT_NE(extracted.err.find("cannot create 'C:\\windows'"), std::string::npos) << extracted.err;
    }
    EXPECT_TRUE(is_directory(L"C:\\windows\\system32"));
}

// Names that Windows would open as a device (writing to it, not to a file)
// or store under another name: refused before anything is written.
TEST(PackOnWindows, ExtractRefusesDeviceNamesAndNamesWindowsChanges)
{
    std::wstring dir = make_test_dir(L"pack_on_windows_devices");
    const scratch_place_guard scratch_removal(dir);
    const wchar_t* const names[] = {L"NUL",        L"con",          L"COM1.txt",   L"CONOUT$",
                                    L"conin$.log", L"sub\\Nul.log", L"aux\\x.txt", L"LPT1 .dat",
                                    L"name.",      L"name ",        L"sub.\\x.txt"};
    for (const wchar_t* name : names) {
        SCOPED_TRACE(to_utf8(name));
        using namespace payload_builder;
        const bytes stream =
            record(L"main.dll", "MZ") + record(L"good.txt", "good") + record(name, "written") + end_record();
        write_file_bytes(dir + L"\\crafted.bin", container(compress_checked(stream)));
        process_result extracted = run_pack({L"extract", dir + L"\\crafted.bin", dir + L"\\files"}, dir);
        EXPECT_EQ(extracted.exit_code, 1u) << extracted.err;
        EXPECT_EQ(extracted.err.find("voskar-pack: refusing record '"), 0u) << extracted.err;
        EXPECT_EQ(extracted.out, "");
        EXPECT_FALSE(is_directory(dir + L"\\files")) << "nothing is made";
    }
}

// Host links in the directory extract is pointed at (made from Linux by
// make_extract_links.cmake): a record never goes where one leads.
TEST(PackOnWindows, ExtractNeverWritesThroughALink)
{
    const std::wstring links = VOSKAR_EXTRACT_LINKS;
    std::wstring dir = make_test_dir(L"pack_on_windows_links");
    for (const wchar_t* name : {L"sub\\x.txt", L"top.txt"}) {
        SCOPED_TRACE(to_utf8(name));
        using namespace payload_builder;
        const bytes stream = record(L"main.dll", "MZ") + record(name, "written") + end_record();
        write_file_bytes(dir + L"\\crafted.bin", container(compress_checked(stream)));
        process_result extracted = run_pack({L"extract", dir + L"\\crafted.bin", links + L"\\box"}, dir);
        EXPECT_EQ(extracted.exit_code, 1u) << extracted.err;
        EXPECT_EQ(list_tree(links + L"\\outside"), std::vector<std::wstring>{L"keep.txt"});
        EXPECT_EQ(read_file_bytes(links + L"\\outside\\keep.txt"), "keep me");
    }
    remove_tree(dir);
}

}  // namespace
