// A packed probe runs with its arguments and hands back run_code's value.
#include <gtest/gtest.h>

#include "tests/win/support/support.h"

TEST(Smoke, PackedProbeGetsArgumentsAndReturnsItsExitCode)
{
    std::wstring dir = make_test_dir(L"smoke");
    std::wstring temp = dir + L"\\temp";
    make_directories(temp);
    std::wstring report_path = dir + L"\\report.txt";
    std::wstring exe = voskar_fixture_path(L"smoke_probe.exe");

    env_changes env = temp_env(temp);
    env.push_back(env_set(L"PROBE_REPORT", report_path));
    env.push_back(env_set(L"PROBE_EXIT", L"7"));
    process_result r = run_process(exe, build_command_line({exe, L"first argument", L"x\"y"}), env);

    EXPECT_EQ(r.exit_code, 7u) << "stdout: " << r.out << "\nstderr: " << r.err;
    probe_report report = read_probe_report(report_path);
    ASSERT_EQ(report.argc, 3);
    EXPECT_EQ(report.argv[1], L"first argument");
    EXPECT_EQ(report.argv[2], L"x\"y");
    EXPECT_TRUE(report.argv_terminated);
}
