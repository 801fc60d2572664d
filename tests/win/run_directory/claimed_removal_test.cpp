// The claimed removal of a run directory, over real files: what a held mark,
// a missing mark, a directory already renamed and a refused rename leave.
// The rename is judged by a fake, as Windows would judge it (Wine renames a
// directory in use).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "launcher/run_directory/claimed_removal.h"
#include "launcher/run_directory/run_mark.h"
#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/support.h"
#include "tests/win/support/system_call_guard.h"
#include "tree_deletion_links.h"

namespace {

enum class refusal { none, while_the_mark_is_open, always };
refusal rename_rule = refusal::none;
unsigned renames = 0;

// Refuses as Windows does while a handle inside the directory is open: here
// the mark's, by its holder or by the claim (neither shares deletion).
BOOL WINAPI judged_rename(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    ++renames;
    bool refused = rename_rule == refusal::always;
    if (rename_rule == refusal::while_the_mark_is_open) {
        const std::wstring mark = std::wstring(from) + L"\\" + run_mark_file_name;
        HANDLE probe = CreateFileW(mark.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
        } else {
            refused = GetLastError() == ERROR_SHARING_VIOLATION;
        }
    }
    if (refused) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return default_system_calls.move_file_ex(from, to, flags);
}

TEST(ClaimedRemoval, WhatEachKindOfDirectoryLeaves)
{
    const struct {
        const char* name;
        bool marked;
        bool held;
        bool renamed_already;  // no rename_to
        refusal rule;
        bool removed;
        unsigned renames;
    } cases[] = {
        {"marked", true, false, false, refusal::none, true, 1},
        {"marked, refused while claimed: tried again after the claim", true, false, false,
         refusal::while_the_mark_is_open, true, 2},
        {"marked, always refused: left with its mark free", true, false, false, refusal::always, false, 2},
        {"unmarked", false, false, false, refusal::none, true, 1},
        {"unmarked, refused: left, tried once", false, false, false, refusal::always, false, 1},
        {"held: nothing renamed", true, true, false, refusal::none, false, 0},
        {"renamed already: deleted without a rename", true, false, true, refusal::always, true, 0},
        {"renamed already, unmarked", false, false, true, refusal::always, true, 0},
        {"renamed already, held", true, true, true, refusal::none, false, 0},
    };
    const std::wstring scratch = make_test_dir(L"claimed-removal");
    const scratch_place_guard scratch_removal(scratch);
    const std::wstring path = scratch + L"\\onefile_1";
    const std::wstring rename_to = path + L".{swept}";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(path);
        remove_tree(rename_to);
        make_directories(path + L"\\sub");
        write_file_bytes(path + L"\\sub\\main.dll", "MZ");
        const std::wstring mark = path + L"\\" + run_mark_file_name;
        if (c.marked) write_file_bytes(mark, "");
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.held) {
            holder = CreateFileW(mark.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }
        {
            system_call_guard guard;
            rename_rule = c.rule;
            renames = 0;
            system_calls.move_file_ex = judged_rename;
            remove_claimed_directory(path.c_str(), c.renamed_already ? nullptr : rename_to.c_str());
            EXPECT_EQ(renames, c.renames);
        }
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
        EXPECT_FALSE(path_exists(rename_to));
        if (c.removed) {
            EXPECT_FALSE(path_exists(path));
            continue;
        }
        std::vector<std::wstring> left = {L"sub\\", L"sub\\main.dll"};
        if (c.marked) left.insert(left.begin(), run_mark_file_name);
        EXPECT_EQ(list_tree(path), left);
        // No claim outlives the removal: a holder can open the mark again.
        if (c.marked) {
            HANDLE again =
                CreateFileW(mark.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_NE(again, INVALID_HANDLE_VALUE);
            if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
        }
    }
}

// A link that stands where a run directory was listed (put there after the
// listing) is never renamed: renaming a host link under Wine moves the
// directory it leads to, and the deletion that follows would empty it.
TEST(ClaimedRemoval, ALinkWhereTheDirectoryStoodIsNeitherRenamedNorFollowed)
{
    const std::wstring outside = std::wstring(TREE_DELETION_LINK_DIR) + L"\\Outside Target";
    const std::wstring link = std::wstring(TREE_DELETION_LINK_DIR) + L"\\claimed\\onefile_link";
    const std::wstring rename_to = link + L".{swept}";
    ASSERT_TRUE(path_exists(outside + L"\\precious.txt"));
    remove_claimed_directory(link.c_str(), rename_to.c_str());
    EXPECT_FALSE(path_exists(rename_to));
    EXPECT_TRUE(path_exists(link + L"\\precious.txt"));
    EXPECT_EQ(read_file_bytes(outside + L"\\precious.txt"), "keep me");
}

}  // namespace
