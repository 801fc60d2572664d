// sweep_stale_runs in this process, on directories laid out by hand beside
// an extraction directory of the default template: which names it takes,
// which it leaves, the claim by renaming, and its bound.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/stale_run_sweep.h"
#include "tests/win/support/test_files.h"

namespace {

const wchar_t default_template[] = L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";

// Ids that no process has (far beyond any that the system hands out).
const std::wstring dead_a = L"4294967292";
const std::wstring dead_b = L"4294967288";

std::wstring own_id()
{
    return std::to_wstring(GetCurrentProcessId());
}

// A run's directory with a file in it.
void make_run_directory(const std::wstring& path)
{
    make_directories(path + L"\\sub");
    write_file_bytes(path + L"\\sub\\main.dll", "MZ");
}

class StaleRunSweep : public testing::Test {
protected:
    void SetUp() override
    {
        root = make_test_dir(L"sweep");
        temp = root + L"\\temp";
        make_directories(temp);
    }
    void TearDown() override { remove_tree(root); }

    // Everything directly in temp, sorted.
    std::vector<std::wstring> top_level() const
    {
        std::vector<std::wstring> names;
        for (const std::wstring& entry : list_tree(temp)) {
            const size_t slash = entry.find(L'\\');
            if (slash == std::wstring::npos || slash == entry.size() - 1) names.push_back(entry);
        }
        return names;
    }

    std::wstring root;
    std::wstring temp;
};

TEST_F(StaleRunSweep, TakesDeadRunsAndClaimedLeftoversAndNothingElse)
{
    const std::wstring own = L"onefile_" + own_id() + L"_111111_OwnOwnOwnOw";
    const std::vector<std::wstring> swept = {
        L"onefile_" + dead_a + L"_000000_AAAAAAAAAAA",
        L"onefile_" + dead_b + L"_999999_a-_b-_c-_d-",
        L"onefile_" + own_id() + L"_000000_AAAAAAAAAAA.{swept}",  // claimed: no id test
    };
    const std::vector<std::wstring> kept_directories = {
        L"onefile_" + own_id() + L"_222222_LiveLiveLiv",  // a process with that id runs
        L"onefile_" + dead_a + L"_12345_AAAAAAAAAAA",      // five digits
        L"onefile_" + dead_a + L"_000000_AAAAAAAAAA",      // ten characters
        L"Onefile_" + dead_b + L"_000000_CCCCCCCCCCC",     // other case of the literal text
        L"onefile_" + dead_a + L"_000000_AAAAAAAAAAA.old",
        L"other_" + dead_a + L"_000000_AAAAAAAAAAA",
        L"other.{swept}",
        L"onefile_x",
    };
    const std::wstring kept_file = L"onefile_" + dead_b + L"_000000_BBBBBBBBBBB";  // a file, not a run
    for (const std::wstring& name : swept) make_run_directory(temp + L"\\" + name);
    for (const std::wstring& name : kept_directories) make_run_directory(temp + L"\\" + name);
    make_run_directory(temp + L"\\" + own);
    write_file_bytes(temp + L"\\" + kept_file, "not a directory");

    sweep_stale_runs((temp + L"\\" + own).c_str(), default_template);

    for (const std::wstring& name : swept) EXPECT_FALSE(path_exists(temp + L"\\" + name)) << name;
    for (const std::wstring& name : kept_directories)
        EXPECT_TRUE(path_exists(temp + L"\\" + name + L"\\sub\\main.dll")) << name;
    EXPECT_TRUE(path_exists(temp + L"\\" + own + L"\\sub\\main.dll"));
    EXPECT_EQ(read_file_bytes(temp + L"\\" + kept_file), "not a directory");
    EXPECT_EQ(top_level().size(), kept_directories.size() + 2);
}

TEST_F(StaleRunSweep, NeverTheOwnDirectoryWhateverItsId)
{
    // Named with an id that no process has, as a nested instance's marker could.
    const std::wstring own = L"onefile_" + dead_a + L"_000000_OwnOwnOwnOw";
    make_run_directory(temp + L"\\" + own);
    sweep_stale_runs((temp + L"\\" + own).c_str(), default_template);
    EXPECT_TRUE(path_exists(temp + L"\\" + own + L"\\sub\\main.dll"));
}

TEST_F(StaleRunSweep, AClaimThatWouldReplaceSomethingIsNotMade)
{
    const std::wstring stale = L"onefile_" + dead_a + L"_000000_AAAAAAAAAAA";
    make_run_directory(temp + L"\\" + stale);
    // A file under the claimed name (a claimed directory would simply go).
    write_file_bytes(temp + L"\\" + stale + L".{swept}", "in the way");
    sweep_stale_runs((temp + L"\\onefile_" + own_id() + L"_000000_OwnOwnOwnOw").c_str(), default_template);
    EXPECT_TRUE(path_exists(temp + L"\\" + stale + L"\\sub\\main.dll"));
    EXPECT_EQ(read_file_bytes(temp + L"\\" + stale + L".{swept}"), "in the way");
}

TEST_F(StaleRunSweep, AtMostSixteenCandidatesARun)
{
    for (int i = 0; i < 20; ++i) {
        wchar_t micro[8];
        swprintf(micro, 8, L"%06d", i);
        make_run_directory(temp + L"\\onefile_" + dead_a + L"_" + micro + L"_AAAAAAAAAAA");
    }
    const std::wstring own = temp + L"\\onefile_" + own_id() + L"_999999_OwnOwnOwnOw";
    sweep_stale_runs(own.c_str(), default_template);
    EXPECT_EQ(top_level().size(), 4u);
    sweep_stale_runs(own.c_str(), default_template);
    EXPECT_TRUE(top_level().empty());
}

TEST_F(StaleRunSweep, OnlyTemplatesThatAllowIt)
{
    // The same names, but the templates give no run such a name beside this
    // directory ({PID} not in the last component, a per-run token before).
    const std::wstring stale = L"onefile_" + dead_a + L"_000000_AAAAAAAAAAA";
    make_run_directory(temp + L"\\" + stale);
    const std::wstring own = temp + L"\\onefile_" + own_id() + L"_000000_OwnOwnOwnOw";
    for (const wchar_t* text : {L"{TEMP}\\onefile_{TIME_US}_{RANDOM}", L"{TEMP}\\{RANDOM}\\onefile_{PID}_{TIME_US}_{RANDOM}",
                                L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}\\app"}) {
        sweep_stale_runs(own.c_str(), text);
        EXPECT_TRUE(path_exists(temp + L"\\" + stale + L"\\sub\\main.dll")) << testing::PrintToString(std::wstring(text));
    }
    // Another token in the name stands for its value in this build.
    const std::wstring product_run = L"Voskar Test-" + dead_a;
    make_run_directory(temp + L"\\" + product_run);
    sweep_stale_runs(own.c_str(), L"{TEMP}\\{PRODUCT}-{PID}");
    EXPECT_FALSE(path_exists(temp + L"\\" + product_run));
    EXPECT_TRUE(path_exists(temp + L"\\" + stale));
}

}  // namespace
