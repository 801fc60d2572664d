// What the application gets from the launcher that starts it: standard
// input, inherited handles, the current directory and the priority class;
// console events that reach the nested instance; a crash of the application.
#include <gtest/gtest.h>

#include "tests/win/e2e/e2e.h"
#include "tests/win/support/console_event.h"
#include "tests/win/support/scratch_place_guard.h"

using namespace e2e;

TEST(ChildStart, StandardInputReachesTheApplication)
{
    // More than one pipe buffer, so the data really flow through.
    std::string data = "first line\nsecond line\r\n";
    for (int i = 0; i < 20000; ++i) {
        data += "line " + std::to_string(i) + "\n";
    }
    for (const wchar_t* fixture : {L"e2e_probe.exe", L"e2e_probe_console.exe"}) {
        SCOPED_TRACE(to_utf8(fixture));
        const launch_place p = make_launch_place(L"e2e-stdin");
        run_options options;
        options.stdin_data = data;
        const process_result r = run_fixture(fixture, launch_env(p, {env_set(L"PROBE_ECHO_STDIN", L"1")}), options);
        EXPECT_EQ(r.exit_code, 0u) << describe(r);
        EXPECT_EQ(r.out.size(), data.size());
        EXPECT_TRUE(r.out == data);
        EXPECT_EQ(list_tree(p.temp), std::vector<std::wstring>{});
        remove_tree(p.root);
    }
}

TEST(ChildStart, InheritableHandleReachesTheApplication)
{
    const launch_place p = make_launch_place(L"e2e-inherit");
    const scratch_place_guard scratch_removal(p.root);
    const std::wstring target = p.root + L"\\written-through-handle.txt";
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    // Handle values stay the same in a process that inherits them.
    const std::wstring value = std::to_wstring(reinterpret_cast<ULONG_PTR>(file));
    const process_result r =
        run_fixture(L"e2e_probe.exe", launch_env(p, {env_set(L"PROBE_INHERITED_HANDLE", value)}));
    CloseHandle(file);
    EXPECT_EQ(r.exit_code, 0u) << describe(r);
    EXPECT_EQ(read_file_bytes(target), "inherited");
}

TEST(ChildStart, ApplicationRunsInTheStartersDirectoryAtNormalPriority)
{
    const struct {
        const char* name;
        DWORD launcher_class;
    } cases[] = {
        {"launcher at normal priority", 0},
        // A child started without a class of its own would inherit this.
        {"launcher below normal", BELOW_NORMAL_PRIORITY_CLASS},
        {"launcher above normal", ABOVE_NORMAL_PRIORITY_CLASS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const launch_place p = make_launch_place(L"e2e-directory-priority");
        const std::wstring work = p.root + L"\\work dir";
        make_directories(work);
        const std::wstring exe = voskar_fixture_path(L"e2e_probe.exe");
        run_options options;
        options.creation_flags = c.launcher_class;
        const process_result r = run_process(exe, build_command_line({exe}), launch_env(p), work, options);
        EXPECT_EQ(r.exit_code, 0u) << describe(r);
        const probe_report report = read_probe_report(p.report);
        EXPECT_EQ(report.current_directory, work);
        EXPECT_EQ(report.priority_class, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
        remove_tree(p.root);
    }
}

TEST(ChildStart, ConsoleEventInTheNestedInstanceGetsTheDefaultHandling)
{
    // Only the extracting instance has a handler. The nested one ends at
    // once by the default handling (whose status differs between Windows
    // and Wine), with the extraction directory intact until then; its
    // parent passes the status on and cleans up.
    const struct {
        const char* name;
        DWORD event;
    } cases[] = {{"ctrl-c", CTRL_C_EVENT}, {"ctrl-break", CTRL_BREAK_EVENT}, {"close", CTRL_CLOSE_EVENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const launch_place p = make_launch_place(L"e2e-nested-event");
        const std::wstring detach_list = p.root + L"\\at-exit.txt";
        const std::wstring exe = voskar_fixture_path(L"e2e_probe_canary.exe");
        running_process launcher = start_process(
            exe, build_command_line({exe}),
            launch_env(p, {env_set(L"PROBE_SLEEP_MS", L"120000"), env_set(L"PROBE_DETACH_LIST", detach_list)}));
        const process_tree_guard guard{launcher};
        ASSERT_TRUE(wait_for_file(p.ready, launcher));
        const probe_report report = read_probe_report(p.report);
        HANDLE nested = OpenProcess(PROCESS_ALL_ACCESS, FALSE, report.pid);
        ASSERT_NE(nested, nullptr) << GetLastError();
        deliver_console_event(nested, c.event);
        const process_result r = wait_process(launcher);
        DWORD nested_status = STILL_ACTIVE;
        GetExitCodeProcess(nested, &nested_status);
        CloseHandle(nested);
        EXPECT_NE(nested_status, STILL_ACTIVE);
        EXPECT_EQ(r.exit_code, nested_status) << describe(r);
        EXPECT_EQ(file_text_or_missing(detach_list), "canary.txt\nprobe.dll\nrunmark.lck\n");
        EXPECT_EQ(list_tree(p.temp), std::vector<std::wstring>{});
        remove_tree(p.root);
    }
}

TEST(ChildStart, CrashOfTheApplicationPassesThroughAndTheDirectoryGoes)
{
    const launch_place p = make_launch_place(L"e2e-crash");
    const scratch_place_guard scratch_removal(p.root);
    const process_result r = run_fixture(L"e2e_probe.exe", launch_env(p, {env_set(L"PROBE_CRASH", L"1")}));
    EXPECT_EQ(r.exit_code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << describe(r);
    const probe_report report = read_probe_report(p.report);
    EXPECT_FALSE(path_exists(extraction_directory_of(report)));
    EXPECT_EQ(list_tree(p.temp), std::vector<std::wstring>{});
}
