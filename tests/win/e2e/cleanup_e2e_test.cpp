// What a packed launcher leaves behind, end to end: nothing, also where paths
// inside the extraction directory pass MAX_PATH and where the application
// left read-only entries, empty directories and many files. Each launcher runs
// in a current directory with a canary in it (tests/win/support), which a
// deletion gone astray would take with it.
#include <gtest/gtest.h>

#include <windows.h>

#include "tests/win/support/support.h"

namespace {

TEST(CleanupEndToEnd, NothingIsLeftBehind)
{
    const struct {
        const char* name;
        const wchar_t* fixture;
        size_t temp_length;  // 0: the scratch directory's own TEMP
        env_changes more;
    } cases[] = {
        {"a record name of 232 units", L"e2e_long_name.exe", 0, {}},
        {"a temporary directory of 225 units", L"e2e_probe.exe", 225, {}},
        {"what the application added", L"e2e_probe.exe", 0, {env_set(L"PROBE_MAKE_TREE", L"1")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch_place place = make_launch_place(L"cleanup-e2e");
        if (c.temp_length != 0) {
            ASSERT_LT(place.temp.size() + 1, c.temp_length);
            place.temp += L"\\" + std::wstring(c.temp_length - place.temp.size() - 1, L't');
            make_directories(place.temp);
            ASSERT_EQ(place.temp.size(), c.temp_length);
        }
        const std::wstring exe = voskar_fixture_path(c.fixture);
        const process_result result = run_process(exe, build_command_line({exe}), probe_env_for(place, c.more));
        EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
        const probe_report report = read_probe_report(place.report);
        EXPECT_EQ(report.dll_path.rfind(place.temp + L"\\onefile_", 0), 0u) << to_utf8(report.dll_path);
        EXPECT_EQ(list_tree(place.temp), std::vector<std::wstring>{});
        remove_tree(place.root);
    }
}

}  // namespace
