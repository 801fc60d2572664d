// The quoting rule of the child command line, built on the host from the
// launcher's own source: the written form of each argument, and what a line
// that runs out of room holds.
#include <gtest/gtest.h>

#include <string>

#include "rules/argument_quoting.h"
#include "tests/common/quoting_cases.h"

namespace {

TEST(ArgumentQuoting, WritesEachArgumentAsTheTableSays)
{
    for (const quoting_case& c : quoting_cases) {
        wchar_t line[64] = L"";
        size_t length = 0;
        EXPECT_TRUE(append_quoted_argument(line, 64, length, c.argument)) << "argument [" << c.argument << "]";
        EXPECT_EQ(std::wstring(line), c.written) << "argument [" << c.argument << "]";
        EXPECT_EQ(length, std::wstring(c.written).size());
    }
}

TEST(ArgumentQuoting, AppendsAtTheGivenLength)
{
    wchar_t line[32] = L"prog";
    size_t length = 4;
    ASSERT_TRUE(append_command_line_unit(line, 32, length, L' '));
    ASSERT_TRUE(append_quoted_argument(line, 32, length, L"a b"));
    EXPECT_EQ(std::wstring(line), L"prog \"a b\"");
    EXPECT_EQ(length, 10u);
}

// Each written form fits a line of its length and a terminator, and fails one
// unit short, holding then what fitted, terminated.
TEST(ArgumentQuoting, TextThatDoesNotFitIsRefusedAtTheLastUnit)
{
    for (const quoting_case& c : quoting_cases) {
        const std::wstring written = c.written;
        SCOPED_TRACE(written);
        std::wstring line(written.size() + 1, L'#');
        size_t length = 0;
        EXPECT_TRUE(append_quoted_argument(line.data(), line.size(), length, c.argument));
        EXPECT_EQ(std::wstring(line.c_str()), written);

        std::wstring short_line(written.size(), L'#');
        length = 0;
        short_line[0] = L'\0';
        EXPECT_FALSE(append_quoted_argument(short_line.data(), short_line.size(), length, c.argument));
        EXPECT_EQ(length, written.size() - 1);
        EXPECT_EQ(std::wstring(short_line.c_str()), written.substr(0, written.size() - 1));
    }
}

TEST(ArgumentQuoting, AUnitNeedsRoomForTheTerminator)
{
    wchar_t line[2] = L"";
    size_t length = 0;
    EXPECT_TRUE(append_command_line_unit(line, 2, length, L'x'));
    EXPECT_FALSE(append_command_line_unit(line, 2, length, L'y'));
    EXPECT_EQ(std::wstring(line), L"x");
    EXPECT_EQ(length, 1u);
}

// Argument 0 as the system's split delimits it: quoted, to the next quote
// whatever stands before it; unquoted, to the first blank or tab.
TEST(ArgumentQuoting, TheTextAfterArgumentZero)
{
    const struct {
        const wchar_t* line;
        const wchar_t* tail;
    } cases[] = {
        {L"", L""},
        {L"prog", L""},
        {L"prog a b", L" a b"},
        {L"prog\ta", L"\ta"},
        {L"\"C:\\my prog.exe\" x", L" x"},
        {L"\"C:\\dir\\\" x", L" x"},
        {L"\"prog\"x y", L"x y"},
        {L"\"unclosed a b", L""},
        {L"\"\" a", L" a"},
        {L"pr\"og a\" b", L" a\" b"},
        {L"prog   ", L"   "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::wstring(text_after_argument0(c.line)), c.tail) << "line [" << c.line << "]";
    }
}

}  // namespace
