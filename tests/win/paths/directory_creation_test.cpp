// Directory creation: the CreateDirectoryW calls made for each request, seen
// through the system-call seam, the known-directory cache and its limits.
#include <gtest/gtest.h>

#include <wchar.h>
#include <wctype.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "paths/directory_creation.h"
#include "tests/win/paths/paths_test_util.h"
#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/test_files.h"

namespace {

const std::wstring home = L"Q:\\home\\me";

// Every CreateDirectoryW path, in order.
std::vector<std::wstring> calls;

// A small file system for the fake: directories that exist (compared without
// case, as the system does) and a switch that denies every creation.
std::set<std::wstring> existing;
bool deny_all = false;

std::wstring folded(std::wstring path)
{
    for (wchar_t& unit : path) {
        unit = towlower(unit);
    }
    return path;
}

BOOL WINAPI fake_create_directory(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes)
{
    calls.push_back(path);
    if (attributes != nullptr || deny_all) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const std::wstring key = folded(path);
    if (existing.count(key) != 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    const size_t cut = key.rfind(L'\\');
    const std::wstring parent = cut == std::wstring::npos ? L"" : key.substr(0, cut);
    if ((parent.size() == 2 && parent[1] == L':') || existing.count(parent) != 0) {
        existing.insert(key);
        return TRUE;
    }
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
}

// The real call, logged.
BOOL WINAPI logged_create_directory(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes)
{
    calls.push_back(path);
    return default_system_calls.create_directory(path, attributes);
}

bool fail_home = false;
int home_lookups = 0;

HRESULT WINAPI fake_get_folder_path(HWND, int csidl, HANDLE, DWORD, LPWSTR buffer)
{
    ++home_lookups;
    if (fail_home || csidl != 40) {
        return E_FAIL;
    }
    wcscpy(buffer, home.c_str());
    return S_OK;
}

using call_list = std::vector<std::wstring>;

class DirectoryCreation : public ::testing::Test {
protected:
    void SetUp() override
    {
        forget_known_directories();
        calls.clear();
        existing = {L"q:\\tmp"};
        deny_all = false;
        fail_home = false;
        home_lookups = 0;
        system_calls.create_directory = fake_create_directory;
        system_calls.sh_get_folder_path = fake_get_folder_path;
    }
    void TearDown() override
    {
        forget_known_directories();
    }

    // Runs one request and returns the calls it made.
    call_list parents_of(const std::wstring& path, bool expected = true)
    {
        calls.clear();
        EXPECT_EQ(ensure_parent_directories(path.c_str()), expected) << testing::PrintToString(path);
        return calls;
    }
    call_list directory(const std::wstring& path, bool expected = true)
    {
        calls.clear();
        EXPECT_EQ(ensure_directory(path.c_str()), expected) << testing::PrintToString(path);
        return calls;
    }

    system_call_guard seam;
};

using DirectoryCreationDeathTest = DirectoryCreation;

}  // namespace

TEST_F(DirectoryCreation, FirstRecordCreatesTheExtractionDirectory)
{
    const std::wstring e = L"Q:\\tmp\\onefile_1";
    EXPECT_EQ(parents_of(e + L"\\main.dll"), call_list{e});
    EXPECT_EQ(known_directory_count(), 2u);  // the home directory, then e
    EXPECT_EQ(parents_of(e + L"\\data.bin"), call_list{});
}

TEST_F(DirectoryCreation, TwoMissingLevelsBelowAKnownDirectory)
{
    const std::wstring e = L"Q:\\tmp\\onefile_2";
    directory(e);
    EXPECT_EQ(parents_of(e + L"\\a\\b\\f"), (call_list{e + L"\\a\\b", e + L"\\a", e + L"\\a\\b"}));
    EXPECT_EQ(known_directory_count(), 4u);
    EXPECT_EQ(parents_of(e + L"\\a\\b\\g"), call_list{});
    EXPECT_EQ(parents_of(e + L"\\a\\g"), call_list{});
}

TEST_F(DirectoryCreation, HomeDirectoryIsNeverCreated)
{
    // The fake home does not exist, yet counts as existing.
    EXPECT_EQ(directory(home), call_list{});
    EXPECT_EQ(known_directory_count(), 1u);
    EXPECT_EQ(parents_of(home + L"\\f"), call_list{});
    // Below it, creation fails (no parent on disk); the climb stops at home.
    EXPECT_EQ(parents_of(home + L"\\x\\f", false), (call_list{home + L"\\x", home + L"\\x"}));
}

TEST_F(DirectoryCreation, BareDrive)
{
    directory(L"Q:\\tmp");
    const size_t count = known_directory_count();
    EXPECT_EQ(directory(L"D:"), call_list{});
    EXPECT_EQ(directory(L"1:"), call_list{});   // the first unit is not examined
    EXPECT_EQ(known_directory_count(), count);  // not cached
    EXPECT_EQ(parents_of(L"D:\\f"), call_list{});
    EXPECT_EQ(directory(L"D:\\"), call_list{L"D:\\"});
    EXPECT_EQ(directory(L"D:x", false), call_list{L"D:x"});  // not a bare drive: the system is asked
}

TEST_F(DirectoryCreation, LetterCaseMakesDistinctEntries)
{
    EXPECT_EQ(directory(L"Q:\\tmp\\Sub"), call_list{L"Q:\\tmp\\Sub"});
    // The system reports the other form as existing; it is cached as well.
    EXPECT_EQ(directory(L"Q:\\tmp\\SUB"), call_list{L"Q:\\tmp\\SUB"});
    EXPECT_EQ(known_directory_count(), 3u);
    EXPECT_EQ(directory(L"Q:\\tmp\\Sub"), call_list{});
    EXPECT_EQ(directory(L"Q:\\tmp\\SUB"), call_list{});
}

// A known entry matches a request only when every unit is the same: paths
// that differ in one unit at the start, in the middle or at the end, or that
// are one a prefix of the other, are each asked of the system.
TEST_F(DirectoryCreation, OnlyTheWholePathMatchesAnEntry)
{
    existing.insert(L"r:\\tmp");
    existing.insert(L"q:\\tmp\\ab");
    directory(L"Q:\\tmp\\ab\\cd");
    const std::wstring near_misses[] = {
        L"R:\\tmp\\ab\\cd",   // first unit
        L"Q:\\tmp\\aX\\cd",   // middle
        L"Q:\\tmp\\ab\\cX",   // last unit
        L"Q:\\tmp\\ab\\c",    // a prefix of the entry
        L"Q:\\tmp\\ab\\cdd",  // the entry a prefix of it
    };
    for (const std::wstring& path : near_misses) {
        existing.insert(folded(path.substr(0, path.rfind(L'\\'))));
        EXPECT_EQ(directory(path), call_list{path}) << testing::PrintToString(path);
    }
    EXPECT_EQ(directory(L"Q:\\tmp\\ab\\cd"), call_list{});
}

TEST_F(DirectoryCreation, PathWithoutParent)
{
    const wchar_t* paths[] = {L"", L"name", L"\\name", L"\\"};
    for (const wchar_t* path : paths) {
        EXPECT_EQ(parents_of(path), call_list{}) << testing::PrintToString(std::wstring(path));
    }
    // A backslash at index 1 is used: the parent is the first unit.
    EXPECT_EQ(parents_of(L"x\\f", false), (call_list{L"x", L"x"}));
}

TEST_F(DirectoryCreation, FailureRemembersNothing)
{
    directory(L"Q:\\x");  // seeds the cache
    deny_all = true;
    EXPECT_EQ(parents_of(L"Q:\\tmp\\x\\f", false), (call_list{L"Q:\\tmp\\x", L"Q:\\tmp", L"Q:\\tmp", L"Q:\\tmp\\x"}));
    EXPECT_EQ(known_directory_count(), 2u);
}

TEST_F(DirectoryCreation, FullCacheStillCreates)
{
    directory(L"Q:\\tmp");
    while (known_directory_count() < known_directory_limit) {
        directory(L"Q:\\tmp\\d" + std::to_wstring(known_directory_count()));
    }
    EXPECT_EQ(directory(L"Q:\\tmp\\late"), call_list{L"Q:\\tmp\\late"});
    EXPECT_EQ(known_directory_count(), known_directory_limit);
    // Not remembered: asked again, the system reports it as existing.
    EXPECT_EQ(directory(L"Q:\\tmp\\late"), call_list{L"Q:\\tmp\\late"});
    // Entries made before the limit are still known.
    EXPECT_EQ(directory(L"Q:\\tmp\\d2"), call_list{});
}

TEST_F(DirectoryCreation, PathAtTheBufferLimit)
{
    directory(L"Q:\\tmp");
    const std::wstring longest = L"Q:\\tmp\\" + std::wstring(4095 - 7, L'x');
    EXPECT_EQ(parents_of(longest), call_list{});
}

// A directory that was not there when the run began holds no home directory:
// requests at or below it make no lookup, and the first request above it
// (the climb leaving it) makes the one lookup, after which the climb stops at
// the home directory as before. The calls and the cache are the same either way.
TEST_F(DirectoryCreation, HomeIsLookedUpOnlyWhenTheClimbLeavesANewDirectory)
{
    const std::wstring e = L"Q:\\tmp\\onefile_3";
    set_new_directory_root(e.c_str());
    EXPECT_EQ(parents_of(e + L"\\main.dll"), call_list{e});
    EXPECT_EQ(parents_of(e + L"\\a\\b\\f"), (call_list{e + L"\\a\\b", e + L"\\a", e + L"\\a\\b"}));
    EXPECT_EQ(known_directory_count(), 4u);  // the home directory's entry, e, e\a, e\a\b
    EXPECT_EQ(home_lookups, 0);
    // Its name as a prefix of a sibling's is not "below" it.
    EXPECT_EQ(parents_of(e + L"x\\f"), call_list{e + L"x"});
    EXPECT_EQ(home_lookups, 1);
    EXPECT_EQ(parents_of(home + L"\\f"), call_list{});

    forget_known_directories();
    home_lookups = 0;
    const std::wstring below_home = home + L"\\x\\e";
    set_new_directory_root(below_home.c_str());
    EXPECT_EQ(parents_of(below_home + L"\\f", false),
              (call_list{below_home, home + L"\\x", home + L"\\x", below_home}));
    EXPECT_EQ(home_lookups, 1);
}

TEST_F(DirectoryCreationDeathTest, PathOverTheBufferLimitAborts)
{
    const std::wstring too_long = L"Q:\\tmp\\" + std::wstring(4096 - 7, L'x');
    EXPECT_EXIT(ensure_parent_directories(too_long.c_str()), ended_by_limit_stop, "");
}

TEST_F(DirectoryCreationDeathTest, HomeThatCannotBeDeterminedIsFatal)
{
    fail_home = true;
    EXPECT_EXIT(ensure_parent_directories(L"Q:\\tmp\\e\\f"), ended_by_limit_stop,
                "Error, couldn't runtime expand spec '\\{HOME\\}'\\.");
}

// About 2,000 levels on a drive that does not exist: every level fails, and
// the climb goes all the way up to the bare drive and back down, with the real
// system call.
TEST_F(DirectoryCreation, DeepClimbOnAMissingDrive)
{
    const DWORD drives = GetLogicalDrives();
    wchar_t letter = 0;
    for (wchar_t candidate = L'Y'; candidate >= L'D'; --candidate) {
        if ((drives & (1u << (candidate - L'A'))) == 0) {
            letter = candidate;
            break;
        }
    }
    ASSERT_NE(letter, 0) << "no free drive letter";
    system_calls.create_directory = logged_create_directory;

    const size_t levels = 2000;
    std::wstring path(1, letter);
    path += L':';
    for (size_t i = 0; i < levels; ++i) {
        path += L"\\d";
    }
    path += L"\\f";
    ASSERT_LT(path.size(), 4096u);

    const call_list made = parents_of(path, false);
    ASSERT_EQ(made.size(), 2 * levels);
    for (size_t i = 0; i < levels; ++i) {
        // Up from the deepest parent, then back down from the top.
        ASSERT_EQ(made[i], path.substr(0, 2 + 2 * (levels - i))) << i;
        ASSERT_EQ(made[levels + i], path.substr(0, 2 + 2 * (i + 1))) << i;
    }
    EXPECT_EQ(known_directory_count(), 1u);
}

// The same rules against the real file system under Wine.
TEST_F(DirectoryCreation, RealDirectories)
{
    system_calls.create_directory = logged_create_directory;
    system_calls.sh_get_folder_path = default_system_calls.sh_get_folder_path;
    const std::wstring scratch = make_test_dir(L"directory_creation");
    const scratch_place_guard scratch_removal(scratch);
    const std::wstring e = scratch + L"\\e";

    EXPECT_EQ(parents_of(e + L"\\a\\b\\f"), (call_list{e + L"\\a\\b", e + L"\\a", e, e + L"\\a", e + L"\\a\\b"}));
    EXPECT_NE(GetFileAttributesW((e + L"\\a\\b").c_str()), INVALID_FILE_ATTRIBUTES);

    // Known on disk but forgotten: the system reports them as existing.
    forget_known_directories();
    EXPECT_EQ(parents_of(e + L"\\a\\b\\g"), call_list{e + L"\\a\\b"});

    // A file where a directory is needed counts as an existing directory.
    const std::wstring file = e + L"\\file";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
    EXPECT_EQ(parents_of(file + L"\\x"), call_list{file});
    EXPECT_EQ(parents_of(file + L"\\y"), call_list{});
}
