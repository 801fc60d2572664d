// A main program that is an executable: the extracting instance starts the
// unpacked program itself, with the user's argument text as it came.
#include <gtest/gtest.h>

#include <windows.h>

#include "tests/win/e2e/e2e.h"
#include "tests/win/support/support.h"

namespace {

TEST(ProgramMain, Smoke)
{
    const launch_place place = make_launch_place(L"program-smoke");
    const std::wstring exe = voskar_fixture_path(L"e2e_program.exe");
    const process_result r =
        run_process(exe, L"\"" + exe + L"\" a b", e2e::launch_env(place, {env_set(L"PROBE_EXIT", L"5")}));
    EXPECT_EQ(r.exit_code, 5u) << describe(r);
    const probe_report report = read_probe_report(place.report);
    EXPECT_EQ(report.command_line, L"");
    remove_tree(place.root);
}

}  // namespace
