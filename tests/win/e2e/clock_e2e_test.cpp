// The clock tokens through a packed launcher whose template holds both: the
// values the application is handed lie between a reading of the clock
// before the launcher starts and one after it ends.
#include <gtest/gtest.h>

#include <stdint.h>

#include "tests/win/e2e/e2e.h"
#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/system_clock.h"

using namespace e2e;

namespace {

bool all_digits(const std::wstring& text)
{
    return !text.empty() && text.find_first_not_of(L"0123456789") == std::wstring::npos;
}

}  // namespace

TEST(ClockTokensE2E, TimeAndTimeUsComeFromTheClockDuringTheRun)
{
    const launch_place p = make_launch_place(L"e2e-clock");
    const scratch_place_guard scratch_removal(p.root);
    const int64_t before = clock_ticks();
    const process_result r = run_fixture(L"e2e_probe_clock.exe", launch_env(p));
    const int64_t after = clock_ticks();
    ASSERT_EQ(r.exit_code, 0u) << describe(r);
    const probe_report report = read_probe_report(p.report);

    const std::wstring start = probe_env(report, L"VOSKAR_ONEFILE_START").value_or(L"");
    const std::wstring time_us = probe_env(report, L"VOSKAR_ONEFILE_TIME_US").value_or(L"");
    const std::wstring random = probe_env(report, L"VOSKAR_ONEFILE_RANDOM").value_or(L"");
    ASSERT_TRUE(all_digits(start)) << to_utf8(start);
    ASSERT_TRUE(all_digits(time_us) && time_us.size() == 6) << to_utf8(time_us);
    const int64_t ticks = std::stoll(start);
    EXPECT_GE(ticks, before);
    EXPECT_LE(ticks, after);
    // TIME_US reads the clock after TIME: its microseconds within the second
    // belong to some moment between that tick count and the end of the run.
    const int64_t first_us = ticks / 10, last_us = after / 10, within = std::stoll(time_us);
    const int64_t candidate = first_us - first_us % 1000000 + within;
    EXPECT_TRUE((candidate >= first_us && candidate <= last_us) ||
                (candidate + 1000000 >= first_us && candidate + 1000000 <= last_us))
        << to_utf8(time_us) << " is not within " << first_us << " .. " << last_us;
    EXPECT_EQ(report.dll_path,
              full_path(p.temp) + L"\\onefile_" + start + L"_" + time_us + L"_" + random + L"\\probe.dll");
    EXPECT_EQ(list_tree(p.temp), std::vector<std::wstring>{});
}
