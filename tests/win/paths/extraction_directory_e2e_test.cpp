// End to end through a packed launcher (paths_probe.exe, the probe DLL as its
// main program): the extraction directory is onefile_PID_TIMEUS_RANDOM below
// the launcher's TEMP, and the nested instance computes the same directory.
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <string>

#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/support.h"

namespace {

std::wstring parent_of(const std::wstring& path)
{
    const size_t cut = path.rfind(L'\\');
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::wstring name_of(const std::wstring& path)
{
    return path.substr(path.rfind(L'\\') + 1);
}

}  // namespace

TEST(ExtractionDirectoryE2E, NamedFromTheTemplateAndSharedWithTheNestedInstance)
{
    const std::wstring dir = make_test_dir(L"paths_e2e");
    const scratch_place_guard scratch_removal(dir);
    const std::wstring temp = dir + L"\\temp";
    make_directories(temp);
    const std::wstring report_path = dir + L"\\report.txt";

    env_changes env = temp_env(temp);
    env.push_back(env_set(L"PROBE_REPORT", report_path));
    // Values a surrounding run might have left: the extracting instance must
    // make its own.
    for (const wchar_t* name :
         {L"VOSKAR_ONEFILE_PARENT", L"VOSKAR_ONEFILE_START", L"VOSKAR_ONEFILE_TIME_US", L"VOSKAR_ONEFILE_RANDOM"}) {
        env.push_back(env_set(name, L"stale"));
    }

    const std::wstring launcher = voskar_fixture_path(L"paths_probe.exe");
    running_process child = start_process(launcher, build_command_line({launcher}), env);
    const DWORD launcher_pid = child.pid;
    const process_result result = wait_process(child);
    ASSERT_EQ(result.exit_code, 0u) << result.out << result.err;

    const probe_report report = read_probe_report(report_path);
    // The nested instance loaded the main program DLL from its own expansion
    // of the template; the file is there only because the extracting instance
    // wrote it below its expansion. So both name the same directory.
    const std::wstring extraction = parent_of(report.dll_path);
    EXPECT_EQ(report.module_path, report.dll_path);
    EXPECT_NE(report.pid, launcher_pid);
    EXPECT_EQ(parent_of(extraction), temp);

    const std::wregex form(L"onefile_([0-9]+)_([0-9]{6})_([A-Za-z0-9_-]{10}[AEIMQUYcgkosw048])");
    std::wsmatch parts;
    const std::wstring name = name_of(extraction);
    ASSERT_TRUE(std::regex_match(name, parts, form)) << to_utf8(name);
    EXPECT_EQ(parts[1].str(), std::to_wstring(launcher_pid));
    // The values the name was made of reach the nested instance and the
    // application through the environment; the unused TIME token's stays unset.
    EXPECT_EQ(probe_env(report, L"VOSKAR_ONEFILE_PARENT"), parts[1].str());
    EXPECT_EQ(probe_env(report, L"VOSKAR_ONEFILE_TIME_US"), parts[2].str());
    EXPECT_EQ(probe_env(report, L"VOSKAR_ONEFILE_RANDOM"), parts[3].str());
    EXPECT_EQ(probe_env(report, L"VOSKAR_ONEFILE_START"), std::nullopt);

    // Removed after the run: nothing is left below TEMP.
    EXPECT_FALSE(path_exists(extraction));
    EXPECT_TRUE(list_tree(temp).empty());
}
