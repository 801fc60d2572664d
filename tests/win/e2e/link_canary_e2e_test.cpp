// Host links inside a run's own directory and inside a dead run's, through
// packed launchers: what they lead to, outside both, survives the run's
// clean-up and the next run's sweep. Under Wine a link to a file lists as a
// plain file and a delete by name deletes its target. The build makes the
// links and their canaries (make_link_canaries.cmake); a test moves the
// directory that holds them into place, because moving a link itself would
// move its target. What is left afterwards (Wine cannot remove such a link
// as the link) is moved back for the build to remove on the host: a delete
// from here would follow the links.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "e2e_link_canaries.h"
#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/support.h"

namespace {

const std::wstring canaries = LINK_CANARY_DIR;

void expect_canaries_whole()
{
    const struct {
        const wchar_t* path;
        const char* text;
    } files[] = {
        {L"\\canary\\keep.txt", "keep me"},
        {L"\\canary\\keep dir\\inside.txt", "keep me too"},
        {L"\\canary\\hard.txt", "keep me, hard"},
    };
    for (const auto& file : files) {
        const std::wstring path = canaries + file.path;
        ASSERT_TRUE(path_exists(path)) << "deleted through a link: " << std::string(path.begin(), path.end());
        EXPECT_EQ(read_file_bytes(path), file.text);
    }
    EXPECT_TRUE(is_directory(canaries + L"\\canary\\empty dir")) << "removed through a link";
}

// The plain entries of a set of links went: the deletion did pass through.
void expect_plain_entries_gone(const std::wstring& set)
{
    for (const wchar_t* name : {L"\\plain.txt", L"\\sub", L"\\hard link"})
        EXPECT_FALSE(path_exists(set + name)) << name;
}

void move_back(const std::wstring& leftover, const wchar_t* where)
{
    if (path_exists(leftover)) MoveFileW(leftover.c_str(), (canaries + where).c_str());
}

TEST(LinkCanaryEndToEnd, LinksThatAppearInARunsDirectoryLeaveTheirTargetsWhole)
{
    const std::wstring made = canaries + L"\\own-run\\links";
    ASSERT_TRUE(path_exists(made + L"\\plain.txt")) << "the build makes the links";
    const launch_place place = make_launch_place(L"links-own-run");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring go = place.root + L"\\go";
    const std::wstring exe = voskar_fixture_path(L"e2e_probe.exe");
    running_process run =
        start_process(exe, build_command_line({exe}), probe_env_for(place, {env_set(L"PROBE_WAIT_FOR", go)}));
    process_tree_guard guard{run};
    ASSERT_TRUE(wait_for_path(place.ready));
    const std::wstring extraction = extraction_directory_of(read_probe_report(place.report));
    const std::wstring links = extraction + L"\\links";
    // While the application runs.
    ASSERT_TRUE(MoveFileW(made.c_str(), links.c_str())) << GetLastError();
    write_file_bytes(go, "");
    const process_result ended = wait_process(run);
    EXPECT_EQ(ended.exit_code, 0u) << ended.err;

    expect_canaries_whole();
    EXPECT_FALSE(path_exists(extraction + L"\\probe.dll"));
    expect_plain_entries_gone(links);
    move_back(extraction, L"\\own-run\\left");
}

TEST(LinkCanaryEndToEnd, LinksInADeadRunsDirectoryLeaveTheirTargetsWhole)
{
    const std::wstring dead_name = L"onefile_99997_123456_DDDDDDDDDDD";  // no Wine process id is odd
    const std::wstring made = canaries + L"\\sweep\\" + dead_name;
    ASSERT_TRUE(path_exists(made + L"\\plain.txt")) << "the build makes the links";
    const launch_place place = make_launch_place(L"links-sweep");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring dead = place.temp + L"\\" + dead_name;
    ASSERT_TRUE(MoveFileW(made.c_str(), dead.c_str())) << GetLastError();

    const std::wstring exe = voskar_fixture_path(L"e2e_probe.exe");
    const process_result result = run_process(exe, build_command_line({exe}), probe_env_for(place));
    EXPECT_EQ(result.exit_code, 0u) << result.err;

    expect_canaries_whole();
    const std::wstring claimed = dead + L".{swept}";
    EXPECT_FALSE(path_exists(dead));
    expect_plain_entries_gone(claimed);
    move_back(claimed, L"\\sweep\\left");
}

}  // namespace
