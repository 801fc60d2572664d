// Role selection through real runs: a nested instance that cannot read its
// parent's image still runs the application, and only one child is started
// per run; packed applications that start other packed executables, or a copy
// of their own under another name, see those extract on their own.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/support.h"

namespace {

env_changes launcher_env(const launch_place& place, env_changes more)
{
    env_changes env = temp_env(place.temp);
    env.push_back(env_remove(L"VOSKAR_ONEFILE_PARENT"));
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

int line_count(const std::wstring& path)
{
    if (!path_exists(path)) return 0;
    const std::string text = read_file_bytes(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::wstring directory_of(const std::wstring& path)
{
    return path.substr(0, path.rfind(L'\\'));
}

TEST(ParentCheck, UnreadableParentImageStillGivesOneChildAndACorrectRun)
{
    const std::wstring exe = voskar_fixture_path(L"role_fault_probe.exe");
    // denied-then-gone: a parent not found by one query and denied to the
    // other is one that may not be read, not one that is gone.
    for (const wchar_t* fault : {L"", L"image-name", L"module-name", L"both", L"open", L"denied-then-gone"}) {
        SCOPED_TRACE(to_utf8(std::wstring(L"fault: ") + fault));
        const launch_place place = make_launch_place(L"role-fault");
        const std::wstring log = place.root + L"\\starts.log";
        const std::wstring report_path = place.root + L"\\report.txt";
        running_process launcher = start_process(
            exe, build_command_line({exe, L"an argument"}),
            launcher_env(place, {env_set(L"VOSKAR_TEST_PARENT_FAULT", fault), env_set(L"VOSKAR_TEST_LAUNCH_LOG", log),
                                 env_set(L"PROBE_REPORT", report_path), env_set(L"PROBE_EXIT", L"77")}));
        const DWORD launcher_pid = launcher.pid;
        const process_result result = wait_process(launcher);

        EXPECT_EQ(line_count(log), 1) << "one child per start";
        EXPECT_EQ(result.exit_code, 77u) << result.out << result.err;
        EXPECT_EQ(result.out + result.err, "");
        const probe_report report = read_probe_report(report_path);
        EXPECT_NE(report.pid, launcher_pid);
        EXPECT_EQ(report.argv, (std::vector<std::wstring>{exe, L"an argument"}));
        EXPECT_EQ(directory_of(directory_of(report.dll_path)), full_path(place.temp));
        EXPECT_EQ(list_tree(place.temp), std::vector<std::wstring>{});
        remove_tree(place.root);
    }
}

// Marked with a running instance that is not its creator, as a test can
// arrange: only the image name tells whether it is the same file, so it must
// be read through the second query when the first fails.
TEST(ParentCheck, SecondQueryReadsTheImageWhenTheFirstCannot)
{
    const std::wstring exe = voskar_fixture_path(L"role_fault_probe.exe");
    const launch_place place = make_launch_place(L"role-second-query");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring ready = place.root + L"\\ready", parent_report_path = place.root + L"\\parent.txt";
    running_process parent =
        start_process(exe, build_command_line({exe}),
                      launcher_env(place, {env_set(L"PROBE_SLEEP_MS", L"600000"), env_set(L"PROBE_READY", ready),
                                           env_set(L"PROBE_REPORT", parent_report_path)}));
    ASSERT_TRUE(wait_for_path(ready));
    const probe_report parent_report = read_probe_report(parent_report_path);

    const std::wstring copy = place.root + L"\\copy.exe";
    ASSERT_TRUE(CopyFileW(exe.c_str(), copy.c_str(), FALSE));
    // Either query fails, in its image read or at its open; the other reads.
    for (const auto& [path, fault] :
         {std::pair{exe, L"image-name"}, std::pair{copy, L"image-name"}, std::pair{exe, L"limited-open"},
          std::pair{copy, L"limited-open"}, std::pair{exe, L"module-name"}, std::pair{copy, L"module-name"},
          std::pair{exe, L"full-rights"}, std::pair{copy, L"full-rights"}}) {
        SCOPED_TRACE(to_utf8(path + L" " + fault));
        const std::wstring report_path = place.root + L"\\report.txt";
        DeleteFileW(report_path.c_str());
        running_process launcher = start_process(
            path, build_command_line({path}),
            launcher_env(place, {env_set(L"VOSKAR_TEST_PARENT_FAULT", fault),
                                 env_set(L"VOSKAR_ONEFILE_PARENT", std::to_wstring(parent.pid)),
                                 env_set(L"VOSKAR_ONEFILE_TIME_US",
                                         probe_env(parent_report, L"VOSKAR_ONEFILE_TIME_US").value_or(L"")),
                                 env_set(L"VOSKAR_ONEFILE_RANDOM",
                                         probe_env(parent_report, L"VOSKAR_ONEFILE_RANDOM").value_or(L"")),
                                 env_set(L"PROBE_REPORT", report_path)}));
        const DWORD launcher_pid = launcher.pid;
        const process_result result = wait_process(launcher);
        EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
        const probe_report report = read_probe_report(report_path);
        if (path == exe) {
            EXPECT_EQ(report.pid, launcher_pid) << "nested: the same file";
            EXPECT_EQ(report.dll_path, parent_report.dll_path);
        } else {
            EXPECT_NE(report.pid, launcher_pid) << "extracting: a copy at another path";
            EXPECT_NE(report.dll_path, parent_report.dll_path);
        }
    }
    kill_process_tree(parent);
    try {
        wait_process(parent);
    } catch (const std::exception&) {
    }
}

TEST(ParentCheck, ApplicationStartingAnotherPackedExecutable)
{
    const std::wstring outer = voskar_fixture_path(L"role_probe.exe");
    const launch_place place = make_launch_place(L"role-inner");
    const scratch_place_guard scratch_removal(place.root);
    // The same file under another name, and another executable altogether.
    const std::wstring renamed = place.root + L"\\renamed copy.exe";
    ASSERT_TRUE(CopyFileW(outer.c_str(), renamed.c_str(), FALSE));
    for (const std::wstring& inner : {renamed, voskar_fixture_path(L"role_other_probe.exe")}) {
        SCOPED_TRACE(to_utf8(inner));
        const std::wstring outer_report = place.root + L"\\outer.txt";
        const std::wstring inner_report = place.root + L"\\inner.txt";
        DeleteFileW(outer_report.c_str());
        DeleteFileW(inner_report.c_str());
        running_process launcher = start_process(
            outer, build_command_line({outer}),
            launcher_env(place, {env_set(L"PROBE_REPORT", outer_report), env_set(L"PROBE_RUN_REPORT", inner_report),
                                 env_set(L"PROBE_RUN", build_command_line({inner, L"inner"}))}));
        const DWORD outer_pid = launcher.pid;
        const process_result result = wait_process(launcher);
        EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;

        const probe_report outer_seen = read_probe_report(outer_report);
        const probe_report inner_seen = read_probe_report(inner_report);
        EXPECT_EQ(inner_seen.argv, (std::vector<std::wstring>{inner, L"inner"}));
        // Each extracted into a directory of its own, named for its own
        // extracting instance, and marked its own child.
        EXPECT_NE(directory_of(inner_seen.dll_path), directory_of(outer_seen.dll_path));
        EXPECT_EQ(probe_env(outer_seen, L"VOSKAR_ONEFILE_PARENT"), std::to_wstring(outer_pid));
        const std::wstring inner_parent = probe_env(inner_seen, L"VOSKAR_ONEFILE_PARENT").value_or(L"");
        EXPECT_NE(inner_parent, std::to_wstring(outer_pid));
        EXPECT_NE(directory_of(inner_seen.dll_path).find(L"\\onefile_" + inner_parent + L"_"), std::wstring::npos);
        EXPECT_EQ(list_tree(place.temp), std::vector<std::wstring>{});
    }
}

}  // namespace
