// The launcher's own command-line splitter, built on the host from the
// launcher's source: every line of the shared table, the empty line, and
// lines whose arguments do not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/command_line_split.h"
#include "tests/common/command_line_split_cases.h"

namespace {

std::vector<std::wstring> split(const wchar_t* line, bool& fitted, size_t unit_capacity = 256,
                                size_t start_capacity = 16)
{
    std::vector<wchar_t> units(unit_capacity);
    std::vector<size_t> starts(start_capacity);
    size_t count = 99;
    fitted = split_command_line(line, units.data(), units.size(), starts.data(), starts.size(), count);
    std::vector<std::wstring> arguments;
    for (size_t i = 0; i < count; ++i) {
        const size_t end = i + 1 < count ? starts[i + 1] : units.size();
        const wchar_t* start = units.data() + starts[i];
        size_t length = 0;
        while (starts[i] + length < end && start[length] != L'\0') ++length;
        arguments.emplace_back(start, length);
    }
    return arguments;
}

TEST(CommandLineSplit, SplitsEachLineAsTheTableSays)
{
    for (const command_line_split_case& c : command_line_split_cases) {
        bool fitted = false;
        const std::vector<std::wstring> arguments = split(c.line, fitted);
        EXPECT_TRUE(fitted) << "line [" << c.line << "]";
        std::vector<std::wstring> expected(c.arguments, c.arguments + expected_argument_count(c));
        EXPECT_EQ(arguments, expected) << "line [" << c.line << "]";
    }
}

TEST(CommandLineSplit, EmptyLineHasNoArguments)
{
    bool fitted = false;
    EXPECT_TRUE(split(L"", fitted).empty());
    EXPECT_TRUE(fitted);
}

// Each line fits exactly the units and starts it needs, and fails one short
// of either.
TEST(CommandLineSplit, ArgumentsThatDoNotFitAreRefused)
{
    for (const command_line_split_case& c : command_line_split_cases) {
        SCOPED_TRACE(c.line);
        const size_t count = expected_argument_count(c);
        size_t units = 0;
        for (size_t i = 0; i < count; ++i) units += std::wstring(c.arguments[i]).size() + 1;
        bool fitted = false;
        split(c.line, fitted, units, count);
        EXPECT_TRUE(fitted);
        split(c.line, fitted, units - 1, count);
        EXPECT_FALSE(fitted);
        split(c.line, fitted, units, count - 1);
        EXPECT_FALSE(fitted);
    }
}

}  // namespace
