// Re-quoting for the child command line: a round trip of each written form
// through CommandLineToArgvW, which is how the child's runtime splits its
// command line again, and the line built from the launcher's own. (The
// written forms themselves are checked on the host.)
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "launcher/child/command_line.h"
#include "paths/executable_path.h"
#include "runtime/system_calls.h"
#include "tests/common/quoting_cases.h"
#include "tests/win/support/process.h"
#include "tests/win/support/system_call_guard.h"

namespace {

std::vector<std::wstring> split(const std::wstring& line)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> result;
    if (arguments == nullptr) return result;
    for (int i = 0; i < count; ++i) result.emplace_back(arguments[i]);
    LocalFree(arguments);
    return result;
}

TEST(CommandLineQuoting, SplitsBackIntoTheSameArgument)
{
    for (const quoting_case& c : quoting_cases) {
        // A program name first: CommandLineToArgvW reads argument 0 by rules of its own.
        const std::vector<std::wstring> parts = split(std::wstring(L"prog ") + c.written + L" last");
        ASSERT_EQ(parts.size(), 3u) << "argument [" << c.argument << "]";
        EXPECT_EQ(parts[1], c.argument);
        EXPECT_EQ(parts[2], L"last");
    }
}

TEST(CommandLineQuoting, AppendsAfterTheTextAlreadyThere)
{
    wchar_t line[32] = L"prog ";
    append_command_line_argument(line, 32, L"a b");
    EXPECT_EQ(std::wstring(line), L"prog \"a b\"");
}

TEST(CommandLineQuotingDeathTest, TextThatDoesNotFitStopsTheProcess)
{
    // The argument "a b " is written as 10 units: "\"a b \"".
    wchar_t line[11] = L"";
    append_command_line_argument(line, 11, L"\"a b \"");
    EXPECT_EQ(std::wstring(line).size(), 10u);
    EXPECT_EXIT(
        {
            wchar_t full[10] = L"";
            append_command_line_argument(full, 10, L"\"a b \"");
        },
        testing::ExitedWithCode(static_cast<int>(fast_fail_status)), "");
}

// CommandLineToArgvW through the seam, over a command line of the test's
// choosing instead of this process's own.
const wchar_t* fake_command_line = L"";
wchar_t** WINAPI split_fake_line(const wchar_t*, int* count)
{
    return ::CommandLineToArgvW(fake_command_line, count);
}
wchar_t** WINAPI split_nothing(const wchar_t*, int* count)
{
    *count = 0;
    return nullptr;
}

class ChildCommandLine : public testing::Test {
protected:
    system_call_guard seam;
};

TEST_F(ChildCommandLine, PutsTheModulePathFirstAndRequotesTheRest)
{
    std::wstring module_written;
    {
        wchar_t line[child_command_line_capacity] = L"";
        append_command_line_argument(line, child_command_line_capacity, module_path());
        module_written = line;
    }
    struct line_case {
        const wchar_t* own_line;
        const wchar_t* rest;
    } cases[] = {
        {L"tool a \"\" b", L" a \"\" b"},
        {L"tool", L""},
        {L"\"C:\\some where\\tool.exe\"", L""},
        {L"tool a\\\"b \"c d\" e\\\\", L" \"a\\\"b\" \"c d\" e\\\\"},
        {L"tool \"x\ty\" z\\\\\"w\"", L" \"x\ty\" z\\w"},
    };
    system_calls.command_line_to_argv = split_fake_line;
    for (const line_case& c : cases) {
        fake_command_line = c.own_line;
        EXPECT_EQ(std::wstring(build_child_command_line()), module_written + c.rest) << c.own_line;
    }
}

TEST_F(ChildCommandLine, ModulePathIsTheChildsArgumentZero)
{
    const std::vector<std::wstring> parts = split(build_child_command_line());
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts[0], module_path());
    wchar_t own[MAX_PATH * 4];
    ASSERT_NE(GetModuleFileNameW(nullptr, own, MAX_PATH * 4), 0u);
    EXPECT_EQ(std::wstring(module_path()), own);
}

TEST_F(ChildCommandLine, LineLongerThanTheBufferStopsTheProcess)
{
    static std::wstring long_line;
    long_line = L"tool " + std::wstring(child_command_line_capacity, L'x');
    fake_command_line = long_line.c_str();
    system_calls.command_line_to_argv = split_fake_line;
    EXPECT_EXIT(build_child_command_line(), testing::ExitedWithCode(static_cast<int>(fast_fail_status)), "");
}

TEST_F(ChildCommandLine, NoArgumentVectorStopsTheProcess)
{
    system_calls.command_line_to_argv = split_nothing;
    EXPECT_EXIT(build_child_command_line(), testing::ExitedWithCode(static_cast<int>(fast_fail_status)), "");
}

}  // namespace
