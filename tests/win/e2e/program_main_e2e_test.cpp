// A main program that is an executable: the extracting instance starts the
// unpacked program itself, with the user's argument text exactly as it came,
// the same handles, directory and environment (plus the two variables of
// the launcher, without those of a nested instance), and passes its exit
// status on whole.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/win/e2e/e2e.h"
#include "tests/win/support/console_event.h"
#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/support.h"

namespace {

constexpr DWORD end_guard_ms = 120000;

// The text after argument 0, as the system's split delimits argument 0.
std::wstring tail_of(const std::wstring& line)
{
    size_t end = 0;
    if (!line.empty() && line[0] == L'"') {
        end = line.find(L'"', 1);
        end = end == std::wstring::npos ? line.size() : end + 1;
    } else {
        end = line.find_first_of(L" \t");
        if (end == std::wstring::npos) end = line.size();
    }
    return line.substr(end);
}

std::wstring directory_of(const std::wstring& path)
{
    return path.substr(0, path.rfind(L'\\'));
}

struct tail_case {
    const char* what;
    std::wstring tail;  // after the quoted argument 0
};

TEST(ProgramMain, ArgumentTextReachesTheProgramAsTyped)
{
    const std::vector<tail_case> cases = {
        {"nothing", L""},
        {"plain words", L" alpha beta"},
        {"quoted blank", L" \"a b\" c"},
        {"odd backslashes before a quote", L" a\\\\\\\"b c\\\\\\"},
        {"backslashes at the end of a quoted argument", L" \"dir\\\\\" next"},
        {"doubled quotes inside quotes", L" \"say \"\"hi\"\" now\""},
        {"trailing blanks", L" last   "},
        {"many blanks and tabs between", L"   one\t\t two"},
        {"an empty argument", L" \"\" x \"\""},
        {"a quote never closed", L" \"open ended"},
        {"non-ASCII", L" Gr\u00fc\u00dfe \u65e5\u672c\u8a9e \U0001F600"},
        {"a lone quote", L" \""},
    };
    const std::wstring exe = voskar_fixture_path(L"e2e_program.exe");
    for (const tail_case& c : cases) {
        SCOPED_TRACE(c.what);
        const launch_place place = make_launch_place(L"program-tail");
        const std::wstring line = L"\"" + exe + L"\"" + c.tail;
        const process_result r = run_process(exe, line, e2e::launch_env(place));
        ASSERT_EQ(r.exit_code, 0u) << describe(r);
        const probe_report report = read_probe_report(place.report);
        EXPECT_EQ(tail_of(report.command_line), tail_of(line));
        // Argument 0 is the unpacked program, whose split the program's
        // runtime then made itself.
        EXPECT_EQ(report.command_line, L"\"" + report.exe_path + L"\"" + c.tail);
        remove_tree(place.root);
    }
}

TEST(ProgramMain, ArgumentZeroAsTheSystemDelimitsIt)
{
    const std::wstring exe = voskar_fixture_path(L"e2e_program.exe");
    // The fixture path has no blank: unquoted, argument 0 ends at the first
    // blank; quoted, at the closing quote, even with an argument right after.
    ASSERT_EQ(exe.find(L' '), std::wstring::npos);
    const struct {
        std::wstring line;
        std::wstring expected_tail;
    } cases[] = {
        {exe + L" a \"b c\"", L" a \"b c\""},
        {exe, L""},
        {exe + L"\t\tx", L"\t\tx"},
        {L"\"" + exe + L"\"x \"y\"", L" x \"y\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const launch_place place = make_launch_place(L"program-argument0");
        const process_result r = run_process(exe, c.line, e2e::launch_env(place));
        ASSERT_EQ(r.exit_code, 0u) << describe(r);
        const probe_report report = read_probe_report(place.report);
        EXPECT_EQ(report.command_line, L"\"" + report.exe_path + L"\"" + c.expected_tail);
        EXPECT_EQ(report.argv.size() >= 1 ? report.argv[0] : L"", report.exe_path);
        remove_tree(place.root);
    }
}

TEST(ProgramMain, ExitStatusPassesWhole)
{
    const std::wstring exe = voskar_fixture_path(L"e2e_program.exe");
    for (const wchar_t* status : {L"0", L"1", L"255", L"256", L"0x80000001", L"0xFFFFFFFF", L"0xC0000135"}) {
        SCOPED_TRACE(status);
        const launch_place place = make_launch_place(L"program-status");
        const process_result r =
            run_process(exe, build_command_line({exe}), e2e::launch_env(place, {env_set(L"PROBE_EXIT", status)}));
        EXPECT_EQ(r.exit_code, static_cast<DWORD>(wcstoul(status, nullptr, 0))) << describe(r);
        EXPECT_TRUE(list_tree(place.temp).empty());
        remove_tree(place.root);
    }
    // A real access violation, not a chosen number.
    const launch_place place = make_launch_place(L"program-crash");
    const scratch_place_guard scratch_removal(place.root);
    const process_result r =
        run_process(exe, build_command_line({exe}), e2e::launch_env(place, {env_set(L"PROBE_CRASH", L"1")}));
    EXPECT_EQ(r.exit_code, 0xC0000005u) << describe(r);
    EXPECT_TRUE(list_tree(place.temp).empty());
}

TEST(ProgramMain, ProgramRunsUnpackedWithTheLaunchersHandlesDirectoryAndEnvironment)
{
    const launch_place place = make_launch_place(L"program-run");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring exe = voskar_fixture_path(L"e2e_program.exe");
    run_options options;
    options.stdin_data = std::string("line one\r\nline two\xff\r\n", 21);
    const process_result r =
        run_process(exe, build_command_line({exe, L"x"}),
                    e2e::launch_env(place, {env_set(L"PROBE_ECHO_STDIN", L"1"), env_set(L"PROBE_STDERR", L"to error"),
                                            env_set(L"PROBE_PARENT_MARKER_SEEN", L"kept")}),
                    place.root, options);
    ASSERT_EQ(r.exit_code, 0u) << describe(r);
    EXPECT_EQ(r.out, *options.stdin_data);
    EXPECT_EQ(r.err, "to error");
    const probe_report report = read_probe_report(place.report);
    // The program's own module is the unpacked file, in the extraction
    // directory below the launch's TEMP, beside the packed canary file.
    EXPECT_EQ(report.module_path, report.exe_path);
    EXPECT_EQ(report.exe_path.substr(report.exe_path.rfind(L'\\') + 1), L"probe_console.exe");
    const std::wstring directory = directory_of(report.exe_path);
    EXPECT_EQ(directory_of(directory), place.temp);
    EXPECT_EQ(_wcsicmp(report.current_directory.c_str(), place.root.c_str()), 0) << report.current_directory;
    EXPECT_EQ(probe_env(report, L"VOSKAR_ONEFILE_DIRECTORY"), directory_of(exe));
    EXPECT_EQ(probe_env(report, L"VOSKAR_ORIGINAL_ARGV0"), exe);
    // No nested instance: none of its variables.
    for (const wchar_t* name : {L"VOSKAR_ONEFILE_PARENT", L"VOSKAR_ONEFILE_TIME_US", L"VOSKAR_ONEFILE_RANDOM",
                                L"VOSKAR_ONEFILE_START", L"VOSKAR_ONEFILE_FALLBACK"}) {
        EXPECT_EQ(probe_env(report, name), std::nullopt) << to_utf8(name);
    }
    EXPECT_FALSE(path_exists(directory));
    EXPECT_TRUE(list_tree(place.temp).empty());
}

TEST(ProgramMain, ProgramThatStartsACopyOfItselfFromItsModulePath)
{
    const launch_place place = make_launch_place(L"program-self");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring exe = voskar_fixture_path(L"e2e_program.exe");
    const std::wstring copy_report = place.root + L"\\copy-report.txt";
    const process_result r = run_process(
        exe, build_command_line({exe}),
        e2e::launch_env(place, {env_set(L"PROBE_RUN_SELF", L"1"), env_set(L"PROBE_SELF_REPORT", copy_report),
                                env_set(L"PROBE_SELF_EXIT", L"0xC0000005")}));
    EXPECT_EQ(r.exit_code, 0xC0000005u) << describe(r);
    const probe_report first = read_probe_report(place.report);
    const probe_report copy = read_probe_report(copy_report);
    EXPECT_EQ(copy.exe_path, first.exe_path);
    EXPECT_EQ(copy.argv, (std::vector<std::wstring>{first.exe_path, L"again"}));
    EXPECT_TRUE(list_tree(place.temp).empty());
}

// Waits for the process of id to end; false when it runs on past the guard
// (it is ended then).
bool ends_within_guard(DWORD id)
{
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id);
    if (process == nullptr) return true;  // gone already
    const bool ended = WaitForSingleObject(process, end_guard_ms) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(process, 1);
    CloseHandle(process);
    return ended;
}

TEST(ProgramMain, JobEndsTheProgramAndWhatItStartedWithAKilledLauncher)
{
    const launch_place place = make_launch_place(L"program-job");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring exe = voskar_fixture_path(L"e2e_program_job.exe");
    const std::wstring copy_report = place.root + L"\\copy-report.txt";
    const std::wstring copy_ready = place.root + L"\\copy-ready";
    running_process launcher = start_process(
        exe, build_command_line({exe}),
        e2e::launch_env(place, {env_set(L"PROBE_RUN_SELF", L"1"), env_set(L"PROBE_SELF_REPORT", copy_report),
                                env_set(L"PROBE_SELF_READY", copy_ready),
                                env_set(L"PROBE_SELF_WAIT_FOR", place.root + L"\\never")}));
    process_tree_guard guard{launcher};
    ASSERT_TRUE(wait_for_file(copy_ready, launcher));
    const probe_report first = read_probe_report(place.report);
    const probe_report copy = read_probe_report(copy_report);
    ASSERT_TRUE(TerminateProcess(launcher.process, 9));
    EXPECT_TRUE(ends_within_guard(first.pid));
    EXPECT_TRUE(ends_within_guard(copy.pid));
    wait_process(launcher);
}

TEST(ProgramMain, ConsoleEventWithAProgramChild)
{
    const launch_place place = make_launch_place(L"program-console");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring exe = voskar_fixture_path(L"e2e_program.exe");
    running_process launcher =
        start_process(exe, build_command_line({exe}),
                      e2e::launch_env(place, {env_set(L"PROBE_SLEEP_MS", L"1500"), env_set(L"PROBE_EXIT", L"5")}));
    process_tree_guard guard{launcher};
    ASSERT_TRUE(wait_for_path(place.ready));
    const probe_report report = read_probe_report(place.report);
    HANDLE program = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, report.pid);
    ASSERT_NE(program, nullptr);
    deliver_console_event(launcher.process, CTRL_C_EVENT);
    wait_process(launcher);
    ASSERT_EQ(WaitForSingleObject(program, end_guard_ms), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(program, &code);
    CloseHandle(program);
    // Ended within its grace: its own status; and the handler cleaned up.
    EXPECT_EQ(code, 5u);
    EXPECT_FALSE(path_exists(directory_of(report.exe_path)));
    EXPECT_TRUE(list_tree(place.temp).empty());
}

TEST(ProgramMain, CacheLaterStartRunsTheCachedProgram)
{
    const launch_place place = make_launch_place(L"program-cache");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring exe = voskar_fixture_path(L"e2e_program_cache.exe");
    const process_result first =
        run_process(exe, build_command_line({exe, L"one"}), e2e::launch_env(place, {env_set(L"PROBE_EXIT", L"3")}));
    ASSERT_EQ(first.exit_code, 3u) << describe(first);
    const probe_report first_report = read_probe_report(place.report);
    DeleteFileW(place.report.c_str());
    DeleteFileW(place.ready.c_str());
    const process_result later = run_process(exe, L"\"" + exe + L"\" two \"\"",
                                             e2e::launch_env(place, {env_set(L"PROBE_EXIT", L"0xC0000005")}));
    EXPECT_EQ(later.exit_code, 0xC0000005u) << describe(later);
    const probe_report later_report = read_probe_report(place.report);
    // The same cached file, kept after both runs.
    EXPECT_EQ(later_report.exe_path, first_report.exe_path);
    EXPECT_EQ(later_report.command_line, L"\"" + later_report.exe_path + L"\" two \"\"");
    EXPECT_EQ(probe_env(later_report, L"VOSKAR_ONEFILE_PARENT"), std::nullopt);
    EXPECT_TRUE(path_exists(later_report.exe_path));
    EXPECT_TRUE(path_exists(directory_of(later_report.exe_path) + L"\\canary.txt"));
}

TEST(ProgramMain, ConsoleProgramPackedWithGuiStillRuns)
{
    const launch_place place = make_launch_place(L"program-gui");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring exe = voskar_fixture_path(L"e2e_program_gui.exe");
    const process_result r = run_process(exe, build_command_line({exe, L"q"}),
                                         e2e::launch_env(place, {env_set(L"PROBE_EXIT", L"0x12345678")}));
    EXPECT_EQ(r.exit_code, 0x12345678u) << describe(r);
    EXPECT_TRUE(list_tree(place.temp).empty());
}

TEST(ProgramMain, APathTooLongToStartFromIsReportedAndLeavesNothing)
{
    const launch_place place = make_launch_place(L"program-long");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring exe = voskar_fixture_path(L"e2e_program_long_path.exe");
    const process_result r = run_process(exe, build_command_line({exe}), e2e::launch_env(place));
    EXPECT_EQ(r.exit_code, 2u) << describe(r);
    EXPECT_EQ(r.err.rfind("Error, unpacked program path too long to start (more than 259 characters): '", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("\\probe_console.exe'.\r\n"), std::string::npos) << r.err;
    EXPECT_FALSE(path_exists(place.report));
    EXPECT_TRUE(list_tree(place.temp).empty());
}

}  // namespace
