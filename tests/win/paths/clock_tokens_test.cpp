// The clock tokens against the clock itself: each value must lie between a
// reading taken just before the expansion and one taken just after it.
#include <gtest/gtest.h>

#include <stdint.h>

#include <windows.h>

#include <string>
#include <vector>

#include "paths/path_template.h"
#include "tests/win/paths/paths_test_util.h"
#include "tests/win/support/system_clock.h"
#include "tests/win/support/text.h"

namespace {

std::wstring expand(const wchar_t* template_text)
{
    std::vector<wchar_t> output(4096, L'#');
    EXPECT_TRUE(expand_path_template(output.data(), template_text, output.size()));
    return output.data();
}

// True when some microsecond count in [first_us, last_us] has these
// microseconds within its second.
bool microseconds_fall_within(int64_t first_us, int64_t last_us, int64_t within_second)
{
    const int64_t candidate = first_us - first_us % 1000000 + within_second;
    return (candidate >= first_us && candidate <= last_us) ||
           (candidate + 1000000 >= first_us && candidate + 1000000 <= last_us);
}

}  // namespace

TEST(ClockTokens, TimeAndTimeUsLieBetweenTwoReadingsOfTheClock)
{
    saved_environment environment;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        saved_environment::clear();
        const int64_t before = clock_ticks();
        const std::wstring time = expand(L"{TIME}");
        const std::wstring time_us = expand(L"{TIME_US}");
        const int64_t after = clock_ticks();

        ASSERT_FALSE(time.empty());
        ASSERT_EQ(time.find_first_not_of(L"0123456789"), std::wstring::npos) << to_utf8(time);
        const int64_t ticks = std::stoll(time);
        EXPECT_GE(ticks, before);
        EXPECT_LE(ticks, after);

        ASSERT_EQ(time_us.size(), 6u) << to_utf8(time_us);
        ASSERT_EQ(time_us.find_first_not_of(L"0123456789"), std::wstring::npos) << to_utf8(time_us);
        EXPECT_TRUE(microseconds_fall_within(before / 10, after / 10, std::stoll(time_us)))
            << to_utf8(time_us) << " is not within " << before / 10 << " .. " << after / 10;
    }
}
