// Packed launchers started as a user would: the arguments, exit codes and
// hand-over variables the application sees, and the extraction directory
// after the run.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/support.h"

namespace {

std::wstring hex(DWORD value)
{
    wchar_t text[16];
    swprintf(text, 16, L"0x%lX", static_cast<unsigned long>(value));
    return text;
}

std::wstring directory_of(const std::wstring& path)
{
    return path.substr(0, path.rfind(L'\\'));
}

std::wstring onefile_prefix(const launch_place& place)
{
    return place.temp + L"\\onefile_";
}

TEST(ChildLaunch, ApplicationReceivesTheArgumentsThatWerePassed)
{
    const std::vector<std::vector<std::wstring>> argument_lists = {
        {},
        {L""},
        {L"a", L"", L"b"},
        {L"", L""},
        {L"a b", L"\"", L"a\"b", L"\"quoted\"", L"a\\\"b", L"\\\"", L"\\\\\\\""},
        {L"x\\\\ y", L"C:\\dir name\\", L"a b\\\\", L"tail\\\\", L"\\\\server\\share\\"},
        {L"a\tb", L"\t", L" ", L"  two  blanks  ", L"line\nfeed"},
        {L"Gr\u00fc\u00df dich", L"\u65e5\u672c\u8a9e", L"\U0001F600", L"caf\u00e9\\\"x\""},
    };
    const std::wstring exe = voskar_fixture_path(L"e2e_probe.exe");
    for (const std::vector<std::wstring>& arguments : argument_lists) {
        const launch_place place = make_launch_place(L"e2e-args");
        std::vector<std::wstring> line = {exe};
        line.insert(line.end(), arguments.begin(), arguments.end());
        const process_result result = run_process(exe, build_command_line(line), probe_env_for(place));
        ASSERT_EQ(result.exit_code, 0u) << result.out << result.err;
        const probe_report report = read_probe_report(place.report);
        std::vector<std::wstring> expected = {report.exe_path};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(report.argv, expected) << to_utf8(build_command_line(line));
        EXPECT_EQ(report.exe_path, exe);
        remove_tree(place.root);
    }
}

TEST(ChildLaunch, LauncherWhosePathHasABlank)
{
    const launch_place place = make_launch_place(L"e2e-blank");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring dir = place.root + L"\\dir with blank";
    make_directories(dir);
    const std::wstring exe = dir + L"\\probe copy.exe";
    ASSERT_TRUE(CopyFileW(voskar_fixture_path(L"e2e_probe.exe").c_str(), exe.c_str(), FALSE));
    const process_result result =
        run_process(exe, build_command_line({exe, L"one two", L"", L"end\\"}), probe_env_for(place));
    ASSERT_EQ(result.exit_code, 0u) << result.out << result.err;
    const probe_report report = read_probe_report(place.report);
    EXPECT_EQ(report.argv, (std::vector<std::wstring>{exe, L"one two", L"", L"end\\"}));
    EXPECT_EQ(probe_env(report, L"VOSKAR_ONEFILE_DIRECTORY"), dir);
    EXPECT_EQ(probe_env(report, L"VOSKAR_ORIGINAL_ARGV0"), exe);
}

TEST(ChildLaunch, ExitCodePassesThroughAndTheDirectoryIsGone)
{
    const std::wstring exe = voskar_fixture_path(L"e2e_probe.exe");
    for (DWORD code : {0x0u, 0x2u, 0x103u, 0xC0000005u, 0x80000001u, 0xFFFFFFFFu}) {
        const launch_place place = make_launch_place(L"e2e-exit");
        const process_result result =
            run_process(exe, build_command_line({exe}), probe_env_for(place, {env_set(L"PROBE_EXIT", hex(code))}));
        EXPECT_EQ(result.exit_code, code) << result.out << result.err;
        const probe_report report = read_probe_report(place.report);
        // The application ran below this launch's TEMP, and nothing is left there.
        EXPECT_EQ(report.dll_path.rfind(onefile_prefix(place), 0), 0u) << report.dll_path;
        EXPECT_FALSE(path_exists(extraction_directory_of(report)));
        EXPECT_TRUE(list_tree(place.temp).empty());
        remove_tree(place.root);
    }
}

TEST(ChildLaunch, NestedInstancesFatalStatusReachesTheTop)
{
    const launch_place place = make_launch_place(L"e2e-fatal");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring exe = voskar_fixture_path(L"e2e_without_run_code.exe");
    const process_result result = run_process(exe, build_command_line({exe}), temp_env(place.temp));
    EXPECT_EQ(result.exit_code, 2u);
    // Written by the nested instance on the standard output it inherited.
    EXPECT_NE(result.out.find("Error, DLL entry point not found."), std::string::npos) << result.out;
    EXPECT_TRUE(list_tree(place.temp).empty());
}

TEST(ChildLaunch, HandOverVariablesForAFullAndARelativeName)
{
    const std::wstring exe = voskar_fixture_path(L"e2e_probe.exe");
    const std::wstring fixture_dir = directory_of(exe);
    wchar_t saved[MAX_PATH * 4];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH * 4, saved), 0u);
    // As typed in a shell in the fixture directory: the program is found
    // relative to the current directory, and argument 0 is what was typed.
    for (const wchar_t* typed : {L"e2e_probe.exe", L".\\e2e_probe.exe", L"e2e_probe", L"FULL"}) {
        const std::wstring argv0 = std::wstring(typed) == L"FULL" ? exe : typed;
        const launch_place place = make_launch_place(L"e2e-argv0");
        ASSERT_TRUE(SetCurrentDirectoryW(fixture_dir.c_str()));
        const process_result result =
            run_process(L"", build_command_line({argv0, L"x"}), probe_env_for(place), fixture_dir);
        SetCurrentDirectoryW(saved);
        ASSERT_EQ(result.exit_code, 0u) << result.out << result.err;
        const probe_report report = read_probe_report(place.report);
        EXPECT_EQ(report.argv, (std::vector<std::wstring>{exe, L"x"}));
        EXPECT_EQ(probe_env(report, L"VOSKAR_ORIGINAL_ARGV0"), argv0);
        EXPECT_EQ(probe_env(report, L"VOSKAR_ONEFILE_DIRECTORY"), fixture_dir);
        remove_tree(place.root);
    }
}

TEST(ChildLaunch, FileHeldOpenKeepsTheDirectoryAndTheExitCode)
{
    const launch_place place = make_launch_place(L"e2e-held");
    const scratch_place_guard scratch_removal(place.root);
    // Many files beside the held one: the clean-up removes all of them.
    const std::wstring exe = voskar_fixture_path(L"e2e_many_files.exe");
    // The application goes on only once the file is held.
    const std::wstring go = place.root + L"\\go";
    running_process launcher =
        start_process(exe, build_command_line({exe}),
                      probe_env_for(place, {env_set(L"PROBE_WAIT_FOR", go), env_set(L"PROBE_EXIT", L"42")}));
    process_tree_guard guard{launcher};
    ASSERT_TRUE(wait_for_file(place.ready, launcher));
    const probe_report report = read_probe_report(place.report);
    // Read access for us, no delete sharing for anyone else.
    HANDLE held = CreateFileW(report.dll_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    write_file_bytes(go, "");
    const process_result result = wait_process(launcher);
    EXPECT_EQ(result.exit_code, 42u);
    EXPECT_EQ(list_tree(extraction_directory_of(report)), std::vector<std::wstring>{L"probe.dll"});
    CloseHandle(held);
}

}  // namespace
