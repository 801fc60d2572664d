// Joining a directory and a name, and cutting the last component: what fits
// to the last unit, what does not changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paths/path_components.h"

namespace {

TEST(PathComponents, AJoinThatDoesNotFitLeavesThePathAsItWas)
{
    const struct {
        const wchar_t* directory;
        const wchar_t* name;
        size_t capacity;
        bool fits;
    } cases[] = {
        {L"C:\\dir", L"name", 12, true},  // "C:\dir\name" and its terminator
        {L"C:\\dir", L"name", 11, false}, {L"C:\\dir", L"", 8, true},
        {L"", L"name", 6, true},          {L"", L"name", 5, false},
    };
    for (const auto& c : cases) {
        std::vector<wchar_t> path(c.capacity + 1, L'#');
        path[0] = L'\0';
        EXPECT_EQ(join_path(path.data(), c.capacity, c.directory, c.name), c.fits) << c.capacity;
        const std::wstring expected = c.fits ? std::wstring(c.directory) + L"\\" + c.name : L"";
        EXPECT_EQ(std::wstring(path.data()), expected) << c.capacity;
        EXPECT_EQ(path[c.capacity], L'#') << "written past the capacity";
    }
}

TEST(PathComponents, AppendAndCutGoBackToTheSamePath)
{
    wchar_t path[16] = L"C:\\a";
    size_t length = 4;
    ASSERT_TRUE(append_path_component(path, 16, length, L"bb"));
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(std::wstring(path), L"C:\\a\\bb");
    // "C:\a\bb\" and 8 units more take 17: one too many; nothing changes.
    EXPECT_FALSE(append_path_component(path, 16, length, L"cccccccc"));
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(std::wstring(path), L"C:\\a\\bb");
    ASSERT_TRUE(append_path_component(path, 16, length, L"ccccccc"));
    EXPECT_EQ(std::wstring(path), L"C:\\a\\bb\\ccccccc");
    cut_path_component(path, length);
    cut_path_component(path, length);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::wstring(path), L"C:\\a");
    cut_path_component(path, length);
    EXPECT_EQ(std::wstring(path), L"C:");
    cut_path_component(path, length);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(std::wstring(path), L"");
}

TEST(PathComponents, LastBackslashIsTheLastOne)
{
    const struct {
        const wchar_t* path;
        int at;  // -1: none
    } cases[] = {{L"C:\\dir\\name", 6}, {L"name", -1}, {L"", -1}, {L"dir\\", 3}, {L"\\\\?\\C:", 3}};
    for (const auto& c : cases) {
        const wchar_t* found = last_backslash(c.path);
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - c.path), c.at) << c.path;
    }
}

}  // namespace
