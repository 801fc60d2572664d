// A launcher packed with --end-app-with-launcher that is killed takes its
// application with it; without the option the application runs on.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/support.h"

namespace {

// The application's code when it runs to its end.
constexpr DWORD own_exit_code = 7;

struct killed_launcher {
    DWORD nested_exit_wait = WAIT_FAILED;  // WaitForSingleObject on the application afterwards
    DWORD nested_exit_code = 0;            // where it ended within the wait
    std::wstring extraction_directory;
};

// Starts the launcher with an application that waits for a go file,
// terminates the launcher alone (not its job), makes the go file when
// release is set, and waits for the application to end (a hang guard only).
killed_launcher kill_launcher_while_app_waits(const launch_place& place, const wchar_t* fixture, bool release)
{
    killed_launcher outcome;
    const std::wstring exe = voskar_fixture_path(fixture);
    const std::wstring go = place.root + L"\\go";
    const env_changes env = probe_env_for(
        place, {env_set(L"PROBE_WAIT_FOR", go), env_set(L"PROBE_EXIT", std::to_wstring(own_exit_code))});
    running_process launcher = start_process(exe, build_command_line({exe}), env);
    EXPECT_TRUE(wait_for_file(place.ready, launcher));
    const probe_report report = read_probe_report(place.report);
    outcome.extraction_directory = extraction_directory_of(report);
    HANDLE nested =
        OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, report.pid);
    EXPECT_NE(nested, nullptr);
    EXPECT_TRUE(TerminateProcess(launcher.process, 9));
    WaitForSingleObject(launcher.process, INFINITE);
    if (release) {
        write_file_bytes(go, "");
    }
    outcome.nested_exit_wait = WaitForSingleObject(nested, 60000);
    GetExitCodeProcess(nested, &outcome.nested_exit_code);
    TerminateProcess(nested, 1);  // the orphan, where the guard ran out
    WaitForSingleObject(nested, INFINITE);
    CloseHandle(nested);
    wait_process(launcher);
    return outcome;
}

TEST(ApplicationJob, KilledLauncherTakesItsApplicationWithIt)
{
    const launch_place place = make_launch_place(L"job-kill");
    const scratch_place_guard scratch_removal(place.root);
    // The system ends the job's processes as the launcher's last handle
    // closes: the application, never released, ends all the same.
    const killed_launcher outcome = kill_launcher_while_app_waits(place, L"e2e_probe_job.exe", false);
    EXPECT_EQ(outcome.nested_exit_wait, WAIT_OBJECT_0);
    EXPECT_NE(outcome.nested_exit_code, own_exit_code);
}

TEST(ApplicationJob, WithoutTheOptionTheApplicationOutlivesAKilledLauncher)
{
    const launch_place place = make_launch_place(L"job-none");
    const scratch_place_guard scratch_removal(place.root);
    // Released only once the launcher is gone, it runs to its own end.
    const killed_launcher outcome = kill_launcher_while_app_waits(place, L"e2e_probe.exe", true);
    EXPECT_EQ(outcome.nested_exit_wait, WAIT_OBJECT_0);
    EXPECT_EQ(outcome.nested_exit_code, own_exit_code);
    // Nothing cleaned up after the killed launcher.
    EXPECT_TRUE(path_exists(outcome.extraction_directory));
}

}  // namespace
