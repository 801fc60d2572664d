// A launcher packed with --end-app-with-launcher that is killed takes its
// application with it; without the option the application runs on.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/win/support/support.h"

namespace {

struct killed_launcher {
    DWORD nested_exit_wait = WAIT_FAILED;  // WaitForSingleObject on the application afterwards
    std::wstring extraction_directory;
};

// Starts the launcher with an application that waits for a file nobody
// makes, terminates the launcher alone (not its job), and waits for the
// application up to wait_ms.
killed_launcher kill_launcher_while_app_waits(const launch_place& place, const wchar_t* fixture, DWORD wait_ms)
{
    killed_launcher outcome;
    const std::wstring exe = voskar_fixture_path(fixture);
    const env_changes env = probe_env_for(place, {env_set(L"PROBE_WAIT_FOR", place.root + L"\\never")});
    running_process launcher = start_process(exe, build_command_line({exe}), env);
    EXPECT_TRUE(wait_for_file(place.ready, launcher));
    const probe_report report = read_probe_report(place.report);
    outcome.extraction_directory = extraction_directory_of(report);
    HANDLE nested = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, report.pid);
    EXPECT_NE(nested, nullptr);
    EXPECT_TRUE(TerminateProcess(launcher.process, 9));
    WaitForSingleObject(launcher.process, INFINITE);
    outcome.nested_exit_wait = WaitForSingleObject(nested, wait_ms);
    TerminateProcess(nested, 1);  // the orphan, where there is one
    WaitForSingleObject(nested, INFINITE);
    CloseHandle(nested);
    wait_process(launcher);
    return outcome;
}

TEST(ApplicationJob, KilledLauncherTakesItsApplicationWithIt)
{
    const launch_place place = make_launch_place(L"job-kill");
    // The system ends the job's processes as the launcher's last handle
    // closes; the wait is only a hang guard.
    const killed_launcher outcome = kill_launcher_while_app_waits(place, L"e2e_probe_job.exe", 60000);
    EXPECT_EQ(outcome.nested_exit_wait, WAIT_OBJECT_0);
    remove_tree(place.root);
}

TEST(ApplicationJob, WithoutTheOptionTheApplicationOutlivesAKilledLauncher)
{
    const launch_place place = make_launch_place(L"job-none");
    const killed_launcher outcome = kill_launcher_while_app_waits(place, L"e2e_probe.exe", 2000);
    EXPECT_EQ(outcome.nested_exit_wait, static_cast<DWORD>(WAIT_TIMEOUT));
    // Nothing cleaned up after the killed launcher.
    EXPECT_TRUE(path_exists(outcome.extraction_directory));
    remove_tree(place.root);
}

}  // namespace
