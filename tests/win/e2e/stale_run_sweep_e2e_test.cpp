// The sweep through packed launchers: what runs that could not clean up
// leave behind goes with the next run in the same temporary directory;
// a live run's directory stays, also when its extracting instance is gone and
// only its application, or a program that the application started, still
// runs from it; a build packed with --no-sweep sweeps nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/support.h"

namespace {

std::vector<std::wstring> run_directories(const launch_place& place)
{
    std::vector<std::wstring> found;
    for (const std::wstring& entry : list_tree(place.temp)) {
        if (entry.rfind(L"onefile_", 0) == 0 && entry.find(L'\\') == entry.size() - 1) found.push_back(entry);
    }
    return found;
}

// A normal run of the probe launcher (its own directory goes by clean-up).
void run_probe(const launch_place& place, const wchar_t* fixture = L"e2e_probe.exe")
{
    const std::wstring exe = voskar_fixture_path(fixture);
    const process_result result = run_process(exe, build_command_line({exe}), probe_env_for(place));
    EXPECT_EQ(result.exit_code, 0u) << result.err;
}

// Leaves the directory of a launcher that was terminated, with its
// application ended too (it ends with its launcher), so nothing runs from it.
std::wstring leave_killed_run(const launch_place& place)
{
    sleeping_run killed = start_sleeping(place, L"e2e_probe_job.exe", L"120000");
    TerminateProcess(killed.launcher.process, 9);
    EXPECT_EQ(WaitForSingleObject(killed.nested, 60000), WAIT_OBJECT_0);
    CloseHandle(killed.nested);
    wait_process(killed.launcher);
    return killed.extraction_directory;
}

TEST(SweepEndToEnd, LeftoversOfAKilledLauncherGoWithTheNextRun)
{
    const launch_place place = make_launch_place(L"sweep-killed");
    const scratch_place_guard scratch_removal(place.root);
    ASSERT_TRUE(path_exists(leave_killed_run(place)));

    run_probe(place);
    EXPECT_TRUE(list_tree(place.temp).empty());
}

// A run that ends on a fatal report takes its own files with it and still
// sweeps, so runs that keep failing (a damaged executable, a full disk) do
// not pile up leftovers.
TEST(SweepEndToEnd, AFatalRunLeavesNothingAndSweepsDeadRuns)
{
    const std::wstring fatal = voskar_fixture_path(L"core_truncated_stream.exe");
    if (!path_exists(fatal)) GTEST_SKIP() << "core fixtures not built";
    const launch_place place = make_launch_place(L"sweep-fatal");
    const scratch_place_guard scratch_removal(place.root);
    ASSERT_TRUE(path_exists(leave_killed_run(place)));

    const process_result failed = run_process(fatal, build_command_line({fatal}), probe_env_for(place));
    EXPECT_EQ(failed.exit_code, 2u) << failed.err;
    EXPECT_EQ(failed.out, "Error, couldn't decode attached data.\r\n");
    EXPECT_TRUE(list_tree(place.temp).empty());
}

TEST(SweepEndToEnd, LeftoversOfAHeldFileGoWithTheNextRun)
{
    const launch_place place = make_launch_place(L"sweep-held");
    const scratch_place_guard scratch_removal(place.root);
    sleeping_run held = start_sleeping(place, L"e2e_probe.exe", L"500");
    // Held without delete sharing: clean-up cannot remove it or its directory.
    HANDLE file = CreateFileW((held.extraction_directory + L"\\probe.dll").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const process_result ended = wait_process(held.launcher);
    EXPECT_EQ(ended.exit_code, 0u);
    CloseHandle(held.nested);
    EXPECT_TRUE(path_exists(held.extraction_directory + L"\\probe.dll"));
    CloseHandle(file);

    run_probe(place);
    EXPECT_TRUE(list_tree(place.temp).empty());
}

TEST(SweepEndToEnd, ALiveRunKeepsItsDirectory)
{
    const launch_place place = make_launch_place(L"sweep-live");
    const scratch_place_guard scratch_removal(place.root);
    sleeping_run live = start_sleeping(place, L"e2e_probe.exe", L"120000");
    const std::vector<std::wstring> before = list_tree(live.extraction_directory);

    run_probe(place);
    EXPECT_EQ(list_tree(live.extraction_directory), before);

    kill_process_tree(live.launcher);
    wait_process(live.launcher);
    CloseHandle(live.nested);
}

TEST(SweepEndToEnd, NoSweepBuildLeavesLeftovers)
{
    const launch_place place = make_launch_place(L"sweep-off");
    const scratch_place_guard scratch_removal(place.root);
    sleeping_run killed = start_sleeping(place, L"e2e_probe.exe", L"120000");
    kill_process_tree(killed.launcher);
    wait_process(killed.launcher);
    CloseHandle(killed.nested);

    run_probe(place, L"e2e_probe_no_sweep.exe");
    EXPECT_EQ(run_directories(place).size(), 1u);
    run_probe(place);
    EXPECT_TRUE(list_tree(place.temp).empty());
}

// Eight runs in the same TEMP at once, each sweeping as it ends: started
// together, held at a go file until all of them run, then let go together.
void sweep_from_eight_runs_at_once(const launch_place& place)
{
    constexpr int runs = 8;
    const std::wstring exe = voskar_fixture_path(L"e2e_probe.exe");
    const std::wstring go = place.root + L"\\eight.go";
    std::vector<running_process> launchers;
    std::vector<std::wstring> ready;
    for (int i = 0; i < runs; ++i) {
        ready.push_back(place.root + L"\\eight-" + std::to_wstring(i) + L".ready");
        launchers.push_back(
            start_process(exe, build_command_line({exe}),
                          probe_env_for(place, {env_remove(L"PROBE_REPORT"), env_set(L"PROBE_READY", ready.back()),
                                                env_set(L"PROBE_WAIT_FOR", go)})));
    }
    for (int i = 0; i < runs; ++i) EXPECT_TRUE(wait_for_path(ready[i])) << i;
    write_file_bytes(go, "");
    for (int i = 0; i < runs; ++i) EXPECT_EQ(wait_process(launchers[i]).exit_code, 0u) << i;
    DeleteFileW(go.c_str());
    for (const std::wstring& path : ready) DeleteFileW(path.c_str());
}

// Stops a writer of PROBE_WRITE_UNTIL and gives its verdict on its files.
std::string stop_writer(const std::wstring& stop)
{
    write_file_bytes(stop, "");
    EXPECT_TRUE(wait_for_path(stop + L".result"));
    return read_file_bytes(stop + L".result");
}

TEST(SweepEndToEnd, AnApplicationThatOutlivesItsKilledLauncherKeepsItsFiles)
{
    const launch_place place = make_launch_place(L"sweep-orphan");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring exe = voskar_fixture_path(L"e2e_probe.exe");
    const std::wstring stop = place.root + L"\\stop";
    run_options options;
    // No standard handles: the application, outliving its launcher, would
    // hold the test's pipes.
    options.handles = std_handles::none;
    running_process launcher = start_process(
        exe, build_command_line({exe}), probe_env_for(place, {env_set(L"PROBE_WRITE_UNTIL", stop)}), {}, options);
    const process_tree_guard guard{launcher};
    ASSERT_TRUE(wait_for_path(place.ready));
    const probe_report report = read_probe_report(place.report);
    const std::wstring directory = extraction_directory_of(report);
    HANDLE nested = OpenProcess(SYNCHRONIZE, FALSE, report.pid);
    ASSERT_NE(nested, nullptr);
    ASSERT_TRUE(wait_for_path(directory + L"\\written\\0.txt"));
    // The extracting instance alone, from the Windows side: the application
    // in its nested instance goes on writing.
    ASSERT_TRUE(TerminateProcess(launcher.process, 9));
    EXPECT_EQ(wait_process(launcher).exit_code, 9u);
    DeleteFileW(place.ready.c_str());

    sweep_from_eight_runs_at_once(place);
    const std::string verdict = stop_writer(stop);
    EXPECT_EQ(verdict.rfind("written ", 0), 0u) << verdict;
    EXPECT_NE(verdict.find(" missing 0"), std::string::npos) << verdict;
    EXPECT_TRUE(path_exists(directory + L"\\probe.dll"));

    // Once the application has ended, the next run takes what it left.
    EXPECT_EQ(WaitForSingleObject(nested, 60000), WAIT_OBJECT_0);
    CloseHandle(nested);
    ASSERT_TRUE(path_exists(directory));
    run_probe(place);
    EXPECT_TRUE(list_tree(place.temp).empty());
}

TEST(SweepEndToEnd, AProgramTheApplicationStartedKeepsTheDirectoryAfterTheRun)
{
    const launch_place place = make_launch_place(L"sweep-grandchild");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring exe = voskar_fixture_path(L"e2e_probe.exe");
    const std::wstring host = voskar_fixture_path(L"probe_host.exe");
    const std::wstring started_report = place.root + L"\\started.txt";
    const std::wstring started_ready = place.root + L"\\started.ready";
    const std::wstring go = place.root + L"\\started.go";
    const std::wstring stop = place.root + L"\\started.stop";
    run_options options;
    // No standard handles: the started program would hold the test's pipes.
    options.handles = std_handles::none;
    running_process launcher = start_process(
        exe, build_command_line({exe}),
        probe_env_for(place,
                      {env_set(L"PROBE_HOST_DLL", voskar_fixture_path(L"probe.dll")),
                       env_set(L"PROBE_START", build_command_line({host})),
                       env_set(L"PROBE_CHILD_REPORT", started_report), env_set(L"PROBE_CHILD_READY", started_ready),
                       env_set(L"PROBE_CHILD_WAIT_FOR", go), env_set(L"PROBE_CHILD_WRITE_UNTIL", stop)}),
        {}, options);
    const process_tree_guard guard{launcher};
    EXPECT_EQ(wait_process(launcher).exit_code, 0u);
    const std::wstring directory = extraction_directory_of(read_probe_report(place.report));
    ASSERT_TRUE(wait_for_path(started_ready));
    HANDLE started = OpenProcess(SYNCHRONIZE, FALSE, read_probe_report(started_report).pid);
    ASSERT_NE(started, nullptr);
    // The run's own clean-up took all it could; the inherited mark stays.
    EXPECT_EQ(list_tree(directory), std::vector<std::wstring>{L"runmark.lck"});

    write_file_bytes(go, "");
    ASSERT_TRUE(wait_for_path(directory + L"\\written\\0.txt"));
    sweep_from_eight_runs_at_once(place);
    const std::string verdict = stop_writer(stop);
    EXPECT_NE(verdict.find(" missing 0"), std::string::npos) << verdict;

    EXPECT_EQ(WaitForSingleObject(started, 60000), WAIT_OBJECT_0);
    CloseHandle(started);
    run_probe(place);
    EXPECT_TRUE(list_tree(place.temp).empty());
}

}  // namespace
