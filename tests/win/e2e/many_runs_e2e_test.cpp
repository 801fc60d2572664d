// Many runs of one packed executable at once, and parent markers that name a
// running process which is not this executable's extracting instance.
#include <gtest/gtest.h>

#include <set>

#include "tests/win/e2e/e2e.h"
#include "tests/win/support/scratch_place_guard.h"

using namespace e2e;

// One DLL, and 48 more files in four directories (closed on the runs'
// close threads).
TEST(ManyRuns, ThirtyTwoRunsAtOnceUseThirtyTwoDirectoriesAndLeaveNothing)
{
    for (const wchar_t* fixture : {L"e2e_probe.exe", L"e2e_probe_small_files.exe"}) {
        SCOPED_TRACE(to_utf8(fixture));
        constexpr int runs = 32;
        const launch_place p = make_launch_place(L"e2e-many");
        const std::wstring exe = voskar_fixture_path(fixture);
        const std::wstring go = p.root + L"\\go";
        std::vector<running_process> launchers;
        std::vector<std::wstring> reports;
        for (int i = 0; i < runs; ++i) {
            const std::wstring id = std::to_wstring(i);
            reports.push_back(p.root + L"\\report-" + id + L".txt");
            // All in one TEMP; each application waits for the go file, so that
            // all of them are running at the same moment.
            launchers.push_back(
                start_process(exe, build_command_line({exe, id}),
                              launch_env(p, {env_set(L"PROBE_REPORT", reports.back()),
                                             env_set(L"PROBE_READY", reports.back() + L".ready"),
                                             env_set(L"PROBE_WAIT_FOR", go), env_set(L"PROBE_EXIT", L"0")})));
        }
        for (int i = 0; i < runs; ++i) {
            if (!wait_for_file(reports[i] + L".ready", launchers[i])) {
                // What the run that ended early said.
                FAIL() << i << ": " << describe(wait_process(launchers[i]));
            }
        }
        size_t at_once = 0;
        for (const std::wstring& entry : list_tree(p.temp)) {
            at_once += entry.rfind(L"onefile_", 0) == 0 && entry.find(L'\\') == entry.size() - 1;
        }
        EXPECT_EQ(at_once, static_cast<size_t>(runs)) << "extraction directories while every run waits";
        write_file_bytes(go, "");
        std::set<std::wstring> directories;
        for (int i = 0; i < runs; ++i) {
            SCOPED_TRACE(i);
            const process_result r = wait_process(launchers[i]);
            EXPECT_EQ(r.exit_code, 0u) << describe(r);
            const probe_report report = read_probe_report(reports[i]);
            EXPECT_EQ(report.argv.size(), 2u);
            EXPECT_EQ(report.argv.back(), std::to_wstring(i));
            EXPECT_EQ(report.dll_path.rfind(full_path(p.temp) + L"\\onefile_", 0), 0u) << to_utf8(report.dll_path);
            directories.insert(extraction_directory_of(report));
        }
        EXPECT_EQ(directories.size(), static_cast<size_t>(runs));
        EXPECT_EQ(list_tree(p.temp), std::vector<std::wstring>{});
        remove_tree(p.root);
    }
}

TEST(ManyRuns, MarkerOfAnotherRunningProgramMakesAnExtractingInstance)
{
    // Someone sets the hand-over variables so that they name a running
    // process and a directory holding a DLL of their own. Unless that process
    // is this executable's own extracting instance, the launcher extracts
    // afresh and never loads from the named place.
    const launch_place p = make_launch_place(L"e2e-foreign-marker");
    const scratch_place_guard scratch_removal(p.root);
    const std::wstring exe = voskar_fixture_path(L"e2e_probe.exe");
    const std::wstring copy_dir = p.root + L"\\copy";
    make_directories(copy_dir);
    const std::wstring copy = copy_dir + L"\\e2e_probe.exe";
    ASSERT_TRUE(CopyFileW(exe.c_str(), copy.c_str(), FALSE));

    // Running programs to name: a copy of the executable at another path,
    // waiting inside its application, and a program that is not a launcher.
    const std::wstring copy_ready = p.root + L"\\copy-ready", copy_temp = p.root + L"\\copy-temp";
    make_directories(copy_temp);
    env_changes copy_env = launch_env(p, {env_set(L"PROBE_SLEEP_MS", L"600000"), env_set(L"PROBE_READY", copy_ready),
                                          env_set(L"PROBE_REPORT", p.root + L"\\copy-report.txt")});
    for (const env_change& change : temp_env(copy_temp)) {
        copy_env.push_back(change);
    }
    running_process running_copy = start_process(copy, build_command_line({copy}), copy_env);
    const process_tree_guard copy_guard{running_copy};
    ASSERT_TRUE(wait_for_file(copy_ready, running_copy));
    const std::wstring host = voskar_fixture_path(L"probe_host.exe");
    running_process other = start_process(host, build_command_line({host}),
                                          {env_set(L"PROBE_HOST_DLL", voskar_fixture_path(L"probe.dll")),
                                           env_set(L"PROBE_SLEEP_MS", L"600000"), env_remove(L"PROBE_REPORT"),
                                           env_remove(L"PROBE_READY")});
    const process_tree_guard other_guard{other};

    const struct {
        const char* name;
        DWORD pid;
    } cases[] = {
        {"the extracting instance of a copy at another path", running_copy.pid},
        {"the nested instance of a copy at another path", read_probe_report(p.root + L"\\copy-report.txt").pid},
        {"a program that is no launcher", other.pid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The place the variables name, holding a main DLL of the same name
        // that would report from there.
        const std::wstring named =
            full_path(p.temp) + L"\\onefile_" + std::to_wstring(c.pid) + L"_123456_plantedDLL0";
        make_directories(named);
        ASSERT_TRUE(CopyFileW(voskar_fixture_path(L"probe.dll").c_str(), (named + L"\\probe.dll").c_str(), FALSE));
        DeleteFileW(p.report.c_str());
        running_process launcher = start_process(
            exe, build_command_line({exe}),
            launch_env(p, {env_set(L"VOSKAR_ONEFILE_PARENT", std::to_wstring(c.pid)),
                           env_set(L"VOSKAR_ONEFILE_TIME_US", L"123456"),
                           env_set(L"VOSKAR_ONEFILE_RANDOM", L"plantedDLL0"), env_set(L"PROBE_EXIT", L"7")}));
        const DWORD launcher_pid = launcher.pid;
        const process_result r = wait_process(launcher);
        EXPECT_EQ(r.exit_code, 7u) << describe(r);
        const probe_report report = read_probe_report(p.report);
        EXPECT_NE(report.pid, launcher_pid) << "the application runs in a nested instance of its own";
        EXPECT_NE(extraction_directory_of(report), named);
        EXPECT_EQ(probe_env(report, L"VOSKAR_ONEFILE_PARENT"), std::to_wstring(launcher_pid));
        EXPECT_NE(probe_env(report, L"VOSKAR_ONEFILE_RANDOM"), L"plantedDLL0");
        // The named place is as it was, and the launcher's own run is gone.
        EXPECT_EQ(list_tree(named), std::vector<std::wstring>{L"probe.dll"});
        remove_tree(named);
        EXPECT_EQ(list_tree(p.temp), std::vector<std::wstring>{});
    }
    kill_process_tree(running_copy);
    kill_process_tree(other);
    wait_process(running_copy);
    wait_process(other);
}
