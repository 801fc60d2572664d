// The launcher's own command-line split against CommandLineToArgvW itself:
// every line of the shared table (whose expected arguments the host test
// checks against the rule) through both, compared argument by argument.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "runtime/system_call_defaults.h"
#include "tests/common/command_line_split_cases.h"

namespace {

std::vector<std::wstring> arguments_of(wchar_t** vector, int count)
{
    std::vector<std::wstring> arguments;
    if (vector == nullptr) return arguments;
    for (int i = 0; i < count; ++i) arguments.emplace_back(vector[i]);
    return arguments;
}

std::vector<std::wstring> shell_split(const wchar_t* line)
{
    int count = 0;
    wchar_t** vector = ::CommandLineToArgvW(line, &count);
    std::vector<std::wstring> arguments = arguments_of(vector, count);
    LocalFree(vector);
    return arguments;
}

std::vector<std::wstring> own_split(const wchar_t* line)
{
    int count = 0;
    wchar_t** vector = split_command_line_vector(line, &count);
    EXPECT_NE(vector, nullptr);
    if (vector != nullptr) EXPECT_EQ(vector[count], nullptr);
    return arguments_of(vector, count);
}

TEST(CommandLineSplit, EveryLineSplitsAsTheSystemCallSplitsIt)
{
    for (const command_line_split_case& c : command_line_split_cases) {
        const std::vector<std::wstring> expected(c.arguments, c.arguments + expected_argument_count(c));
        EXPECT_EQ(shell_split(c.line), expected) << "line [" << c.line << "]";
        EXPECT_EQ(own_split(c.line), expected) << "line [" << c.line << "]";
    }
}

TEST(CommandLineSplit, EmptyLineGivesTheModulePath)
{
    wchar_t own[MAX_PATH * 4];
    ASSERT_NE(GetModuleFileNameW(nullptr, own, MAX_PATH * 4), 0u);
    EXPECT_EQ(shell_split(L""), std::vector<std::wstring>{own});
    EXPECT_EQ(own_split(L""), std::vector<std::wstring>{own});
}

// This process's own line and one of the longest a process can have.
TEST(CommandLineSplit, OwnAndLongestLinesSplitAlike)
{
    EXPECT_EQ(own_split(GetCommandLineW()), shell_split(GetCommandLineW()));
    std::wstring longest = L"p";
    while (longest.size() + 2 <= 32767) longest += L" a";
    EXPECT_EQ(own_split(longest.c_str()), shell_split(longest.c_str()));
    std::wstring quotes = L"p ";
    while (quotes.size() < 32767) quotes += L'"';
    EXPECT_EQ(own_split(quotes.c_str()), shell_split(quotes.c_str()));
}

}  // namespace
