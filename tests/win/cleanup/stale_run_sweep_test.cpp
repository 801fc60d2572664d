// sweep_stale_runs in this process, on directories laid out by hand beside
// an extraction directory of the default template: which names it takes,
// which it leaves, the in-use mark, the claim by renaming, and its bound;
// process queries, renames and listings faked through the system-call seam
// where a test needs answers that no real process or directory gives.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/cleanup/stale_run_sweep.h"
#include "launcher/run_directory/run_mark.h"
#include "runtime/system_calls.h"
#include "tests/win/support/system_call_guard.h"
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
    void TearDown() override
    {
        release_held_run_mark();
        remove_tree(root);
    }

    std::wstring own_directory() const
    {
        return temp + L"\\onefile_" + own_id() + L"_999999_OwnOwnOwnOw";
    }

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
        L"onefile_" + dead_a + L"_000000_AAAAAAAAAAA", L"onefile_" + dead_b + L"_999999_a-_b-_c-_d-",
        L"onefile_" + own_id() + L"_000000_AAAAAAAAAAA.{swept}",  // claimed: no id test
    };
    const std::vector<std::wstring> kept_directories = {
        L"onefile_" + own_id() + L"_222222_LiveLiveLiv",  // a process with that id runs
        L"onefile_" + dead_a + L"_12345_AAAAAAAAAAA",     // five digits
        L"onefile_" + dead_a + L"_000000_AAAAAAAAAA",     // ten characters
        L"Onefile_" + dead_b + L"_000000_CCCCCCCCCCC",    // other case of the literal text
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
    for (const wchar_t* text :
         {L"{TEMP}\\onefile_{TIME_US}_{RANDOM}", L"{TEMP}\\{RANDOM}\\onefile_{PID}_{TIME_US}_{RANDOM}",
          L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}\\app"}) {
        sweep_stale_runs(own.c_str(), text);
        EXPECT_TRUE(path_exists(temp + L"\\" + stale + L"\\sub\\main.dll"))
            << testing::PrintToString(std::wstring(text));
    }
    // Another token in the name stands for its value in this build.
    const std::wstring product_run = L"Voskar Test-" + dead_a;
    make_run_directory(temp + L"\\" + product_run);
    sweep_stale_runs(own.c_str(), L"{TEMP}\\{PRODUCT}-{PID}");
    EXPECT_FALSE(path_exists(temp + L"\\" + product_run));
    EXPECT_TRUE(path_exists(temp + L"\\" + stale));
}

// A handle such as a second holder of the mark has: reading, sharing reading.
HANDLE open_as_holder(const std::wstring& directory)
{
    return CreateFileW((directory + L"\\" + run_mark_file_name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

TEST_F(StaleRunSweep, AHeldMarkKeepsADeadRunUntilItsLastHolderLetsGo)
{
    // The extracting instance was killed (its id is dead) while its
    // application, or a process that inherited the mark, still runs.
    const std::wstring held = temp + L"\\onefile_" + dead_a + L"_000000_AAAAAAAAAAA";
    const std::wstring held_claimed = temp + L"\\onefile_" + dead_b + L"_000000_BBBBBBBBBBB.{swept}";
    make_run_directory(held);
    make_run_directory(held_claimed);
    ASSERT_TRUE(hold_run_mark(held.c_str()));
    // Left behind by a sweep of an older launcher, which renamed in use.
    HANDLE other = CreateFileW((held_claimed + L"\\" + run_mark_file_name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                               nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    HANDLE second = open_as_holder(held);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);

    sweep_stale_runs(own_directory().c_str(), default_template);
    EXPECT_EQ(list_tree(held), (std::vector<std::wstring>{run_mark_file_name, L"sub\\", L"sub\\main.dll"}));
    EXPECT_TRUE(path_exists(held_claimed + L"\\sub\\main.dll"));

    release_held_run_mark();
    sweep_stale_runs(own_directory().c_str(), default_template);
    EXPECT_TRUE(path_exists(held + L"\\sub\\main.dll")) << "one holder is left";

    CloseHandle(second);
    CloseHandle(other);
    sweep_stale_runs(own_directory().c_str(), default_template);
    EXPECT_TRUE(top_level().empty());
}

// Fakes of OpenProcess: every id is unknown to the system, except that
// denied_id is denied.
DWORD denied_id = 0;
unsigned process_queries = 0;
HANDLE WINAPI no_such_process(DWORD, BOOL, DWORD id)
{
    ++process_queries;
    SetLastError(id == denied_id ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return nullptr;
}

TEST_F(StaleRunSweep, IdZeroAndIdsThatMayNotBeQueriedAreNeverTakenForDead)
{
    // As Windows answers for the idle process, and for an elevated run that
    // shares this TEMP: neither is "no such process".
    const std::wstring zero = temp + L"\\onefile_0_000000_AAAAAAAAAAA";
    const std::wstring denied = temp + L"\\onefile_" + dead_a + L"_000000_AAAAAAAAAAA";
    const std::wstring dead = temp + L"\\onefile_" + dead_b + L"_000000_AAAAAAAAAAA";
    for (const std::wstring& path : {zero, denied, dead}) make_run_directory(path);
    system_call_guard guard;
    denied_id = static_cast<DWORD>(std::stoul(dead_a));
    system_calls.open_process = no_such_process;

    sweep_stale_runs(own_directory().c_str(), default_template);
    EXPECT_TRUE(path_exists(zero + L"\\sub\\main.dll"));
    EXPECT_TRUE(path_exists(denied + L"\\sub\\main.dll"));
    EXPECT_FALSE(path_exists(dead)) << "the rule that keeps the others let it through";
}

unsigned renames = 0;
BOOL WINAPI rename_refused(LPCWSTR, LPCWSTR, DWORD)
{
    ++renames;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST_F(StaleRunSweep, ARefusedRenameLeavesTheDirectoryAndItsMarkFree)
{
    // As Windows refuses it while some process that never inherited the mark
    // still uses a file inside.
    const std::wstring marked = temp + L"\\onefile_" + dead_a + L"_000000_AAAAAAAAAAA";
    const std::wstring unmarked = temp + L"\\onefile_" + dead_b + L"_000000_AAAAAAAAAAA";
    make_run_directory(marked);
    make_run_directory(unmarked);
    write_file_bytes(marked + L"\\" + run_mark_file_name, "");
    {
        system_call_guard guard;
        renames = 0;
        system_calls.move_file_ex = rename_refused;
        sweep_stale_runs(own_directory().c_str(), default_template);
        EXPECT_GE(renames, 2u);
    }
    EXPECT_EQ(list_tree(marked), (std::vector<std::wstring>{run_mark_file_name, L"sub\\", L"sub\\main.dll"}));
    EXPECT_TRUE(path_exists(unmarked + L"\\sub\\main.dll"));
    // No claim outlives the sweep: a holder can open the mark again.
    HANDLE holder = open_as_holder(marked);
    EXPECT_NE(holder, INVALID_HANDLE_VALUE);
    CloseHandle(holder);

    sweep_stale_runs(own_directory().c_str(), default_template);
    EXPECT_TRUE(top_level().empty());
}

// Renames pass through, except the first of each directory in refused_once,
// as Windows refuses it while the claim's own handle is open inside.
std::vector<std::wstring> rename_sources;
std::vector<std::wstring> refused_once;
BOOL WINAPI rename_refused_while_claimed(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    rename_sources.push_back(from);
    auto it = std::find(refused_once.begin(), refused_once.end(), std::wstring(from));
    if (it != refused_once.end()) {
        refused_once.erase(it);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return default_system_calls.move_file_ex(from, to, flags);
}

TEST_F(StaleRunSweep, ARenameRefusedWhileClaimedIsTriedAgainOnceTheClaimEnds)
{
    const std::wstring marked = temp + L"\\onefile_" + dead_a + L"_000000_AAAAAAAAAAA";
    make_run_directory(marked);
    write_file_bytes(marked + L"\\" + run_mark_file_name, "");
    system_call_guard guard;
    rename_sources.clear();
    refused_once = {L"\\\\?\\" + marked};
    system_calls.move_file_ex = rename_refused_while_claimed;
    sweep_stale_runs(own_directory().c_str(), default_template);
    EXPECT_EQ(rename_sources.size(), 2u);
    EXPECT_TRUE(refused_once.empty()) << "the rename was not asked for as expected";
    EXPECT_TRUE(top_level().empty()) << "the directory stays until a later sweep";
}

// A listing of the real directory that shows the entries named in
// shown_as_links as directory reparse points (a junction, or a host link
// under Wine), whatever they are.
std::vector<std::wstring> shown_as_links;
void mark_if_link(WIN32_FIND_DATAW* entry)
{
    if (std::find(shown_as_links.begin(), shown_as_links.end(), std::wstring(entry->cFileName)) !=
        shown_as_links.end())
        entry->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
}
HANDLE WINAPI listing_with_links(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
                                 LPVOID filter, DWORD flags)
{
    HANDLE listing = default_system_calls.find_first_file_ex(pattern, level, data, search, filter, flags);
    if (listing != INVALID_HANDLE_VALUE) mark_if_link(static_cast<WIN32_FIND_DATAW*>(data));
    return listing;
}
BOOL WINAPI next_with_links(HANDLE listing, LPWIN32_FIND_DATAW data)
{
    const BOOL found = default_system_calls.find_next_file(listing, data);
    if (found) mark_if_link(data);
    return found;
}

TEST_F(StaleRunSweep, ACandidateThatIsALinkIsNeitherRenamedNorRemoved)
{
    // Renaming a host link under Wine moves what it leads to; a junction's
    // name would be taken for the sweep's own. Only plain directories go.
    const std::wstring linked = L"onefile_" + dead_a + L"_000000_LinkLinkLin";
    const std::wstring plain = L"onefile_" + dead_b + L"_000000_AAAAAAAAAAA";
    make_run_directory(temp + L"\\" + linked);
    make_run_directory(temp + L"\\" + plain);
    system_call_guard guard;
    shown_as_links = {linked};
    rename_sources.clear();
    refused_once.clear();
    system_calls.find_first_file_ex = listing_with_links;
    system_calls.find_next_file = next_with_links;
    system_calls.move_file_ex = rename_refused_while_claimed;
    sweep_stale_runs(own_directory().c_str(), default_template);
    EXPECT_EQ(rename_sources, std::vector<std::wstring>{L"\\\\?\\" + temp + L"\\" + plain});
    EXPECT_TRUE(path_exists(temp + L"\\" + linked + L"\\sub\\main.dll"));
    EXPECT_FALSE(path_exists(temp + L"\\" + plain));
}

// A listing of as many matching directories as anyone asks for.
unsigned next_calls = 0;
unsigned close_calls = 0;
HANDLE const fake_listing = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x5EE9));
void fill_entry(WIN32_FIND_DATAW* entry, unsigned index)
{
    *entry = WIN32_FIND_DATAW{};
    entry->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    swprintf(entry->cFileName, MAX_PATH, L"onefile_%ls_%06u_AAAAAAAAAAA", dead_a.c_str(), index);
}
HANDLE WINAPI endless_first(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID data, FINDEX_SEARCH_OPS, LPVOID, DWORD)
{
    fill_entry(static_cast<WIN32_FIND_DATAW*>(data), 0);
    return fake_listing;
}
BOOL WINAPI endless_next(HANDLE listing, LPWIN32_FIND_DATAW data)
{
    EXPECT_EQ(listing, fake_listing);
    fill_entry(data, ++next_calls);
    return TRUE;
}
BOOL WINAPI count_close(HANDLE listing)
{
    EXPECT_EQ(listing, fake_listing);
    ++close_calls;
    return TRUE;
}

TEST_F(StaleRunSweep, ReadsNoMoreOfTheListingThanSixteenCandidates)
{
    system_call_guard guard;
    next_calls = 0;
    close_calls = 0;
    process_queries = 0;
    denied_id = 0;
    system_calls.find_first_file_ex = endless_first;
    system_calls.find_next_file = endless_next;
    system_calls.find_close = count_close;
    system_calls.open_process = no_such_process;
    sweep_stale_runs(own_directory().c_str(), default_template);
    // Sixteen names, the first from the first call; none beyond them read.
    EXPECT_EQ(next_calls, 15u);
    EXPECT_EQ(process_queries, 16u);
    EXPECT_EQ(close_calls, 1u);
}

}  // namespace
