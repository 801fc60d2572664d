// "{PROGRAM}" and the tokens made from it name the program as whoever started
// it wrote argument 0. The nested instance is started with the module path as
// its argument 0, so it must expand them from its parent's argument 0 to find
// the directory its parent unpacked into.
#include <gtest/gtest.h>

#include "tests/win/e2e/e2e.h"

using namespace e2e;

TEST(ProgramToken, BothInstancesExpandTheArgumentZeroTheLauncherWasStartedWith)
{
    // Template {TEMP}\{PROGRAM_BASE}_{PID}.
    const struct {
        const wchar_t* argument0;
        const wchar_t* directory;  // below TEMP, before "_<pid>"
    } cases[] = {
        {L"tool", L"tool"},                // a bare name, as a shell finds it on the path
        {L"sub\\Tool.EXE", L"sub\\Tool"},  // relative, with the ending in other letters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.argument0));
        const launch_place p = make_launch_place(L"e2e-program-token");
        const std::wstring exe = voskar_fixture_path(L"e2e_probe_program_base.exe");
        running_process launcher = start_process(exe, build_command_line({c.argument0}), launch_env(p));
        const DWORD pid = launcher.pid;
        const process_result r = wait_process(launcher);
        EXPECT_EQ(r.exit_code, 0u) << describe(r);
        EXPECT_EQ(extraction_directory_of(read_probe_report(p.report)),
                  p.temp + L"\\" + c.directory + L"_" + std::to_wstring(pid));
        // The climb made "sub" for the second case; only the run's own
        // directory goes afterwards.
        const std::vector<std::wstring> left = list_tree(p.temp);
        EXPECT_TRUE(left.empty() || left == std::vector<std::wstring>{L"sub\\"}) << to_utf8(left.front());
        remove_tree(p.root);
    }
}
