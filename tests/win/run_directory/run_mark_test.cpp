// The in-use mark across processes, as Wine and Windows enforce it: holders
// in several processes get along, a claim fails while any is left (also one
// that only inherited the handle) and, once made, keeps new holders out.
// Other holders are this very program started again in a holding role.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "launcher/run_directory/run_mark.h"
#include "run_mark_link.h"
#include "tests/win/support/support.h"
#include "tests/win/support/system_call_guard.h"

namespace {

const wchar_t holder_variable[] = L"VOSKAR_RUN_MARK_TEST_HOLDER";

// The holding role: "<directory>|<ready file>|<stop file>". Holds the mark of
// the directory, writes "1" (held) or "0" to the ready file, waits for the
// stop file and ends.
const bool holder_role_checked = [] {
    static wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(holder_variable, value, 32768);
    if (length == 0 || length >= 32768) return false;
    std::wstring text = value;
    const size_t first = text.find(L'|');
    const size_t second = text.find(L'|', first + 1);
    const std::wstring directory = text.substr(0, first);
    const std::wstring ready = text.substr(first + 1, second - first - 1);
    const std::wstring stop = text.substr(second + 1);
    const bool held = hold_run_mark(directory.c_str());
    // Under another name first, so that the test never reads it half written.
    write_file_bytes(ready + L".partial", held ? "1" : "0");
    MoveFileExW((ready + L".partial").c_str(), ready.c_str(), MOVEFILE_REPLACE_EXISTING);
    wait_for_path(stop);
    ExitProcess(0);
}();

std::wstring own_program()
{
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    return std::wstring(path, length);
}

struct holder {
    running_process process;
    std::wstring ready;
    std::wstring stop;
};

holder start_holder(const std::wstring& directory, const std::wstring& scratch, const std::wstring& name)
{
    holder h;
    h.ready = scratch + L"\\" + name + L".ready";
    h.stop = scratch + L"\\" + name + L".stop";
    const std::wstring exe = own_program();
    h.process = start_process(exe, build_command_line({exe}),
                              {env_set(holder_variable, directory + L"|" + h.ready + L"|" + h.stop)});
    EXPECT_TRUE(wait_for_path(h.ready));
    return h;
}

void stop_holder(holder& h)
{
    write_file_bytes(h.stop, "");
    EXPECT_EQ(wait_process(h.process).exit_code, 0u);
}

// A claim that fails for a holder, with the error that says so.
void expect_held(const std::wstring& directory)
{
    SetLastError(0);
    EXPECT_EQ(claim_run_mark(directory.c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

class RunMark : public testing::Test {
protected:
    void SetUp() override
    {
        scratch = make_test_dir(L"run-mark");
        run = scratch + L"\\run";
        make_directories(run);
        mark = run + L"\\" + run_mark_file_name;
    }
    void TearDown() override
    {
        release_held_run_mark();
        remove_tree(scratch);
    }
    std::wstring scratch;
    std::wstring run;
    std::wstring mark;
};

TEST_F(RunMark, HoldersInSeveralProcessesShareItAndAClaimWaitsForTheLast)
{
    ASSERT_TRUE(hold_run_mark(run.c_str()));
    EXPECT_TRUE(path_exists(mark));
    EXPECT_FALSE(hold_run_mark(run.c_str())) << "one mark a process";
    holder other = start_holder(run, scratch, L"other");
    EXPECT_EQ(read_file_bytes(other.ready), "1") << "a second holder in another process";
    expect_held(run);
    release_held_run_mark();
    release_held_run_mark();  // a second release does nothing
    expect_held(run);         // the other process still holds it
    stop_holder(other);

    HANDLE claim = claim_run_mark(run.c_str());
    ASSERT_NE(claim, INVALID_HANDLE_VALUE);
    ASSERT_NE(claim, nullptr);
    // While claimed, no holder gets in, here or elsewhere.
    EXPECT_FALSE(hold_run_mark(run.c_str()));
    holder late = start_holder(run, scratch, L"late");
    EXPECT_EQ(read_file_bytes(late.ready), "0");
    stop_holder(late);
    release_run_mark_claim(claim, true);
    EXPECT_FALSE(path_exists(mark));
    EXPECT_TRUE(is_directory(run));
}

TEST_F(RunMark, AnInheritedHandleHoldsItAfterTheHolderLetGo)
{
    ASSERT_TRUE(hold_run_mark(run.c_str()));
    // The test's process runner hands its handles down, as the launcher does
    // to its nested instance: the mark's handle goes with them.
    const std::wstring stop = scratch + L"\\inheritor.stop";
    const std::wstring ready = scratch + L"\\inheritor.ready";
    const std::wstring host = voskar_fixture_path(L"probe_host.exe");
    running_process inheritor =
        start_process(host, build_command_line({host}),
                      {env_set(L"PROBE_HOST_DLL", voskar_fixture_path(L"probe.dll")), env_set(L"PROBE_READY", ready),
                       env_set(L"PROBE_WAIT_FOR", stop), env_remove(L"PROBE_REPORT")});
    ASSERT_TRUE(wait_for_path(ready));
    release_held_run_mark();
    expect_held(run);
    write_file_bytes(stop, "");
    wait_process(inheritor);

    HANDLE claim = claim_run_mark(run.c_str());
    ASSERT_NE(claim, INVALID_HANDLE_VALUE);
    ASSERT_NE(claim, nullptr);
    release_run_mark_claim(claim, false);
    EXPECT_TRUE(path_exists(mark)) << "released without deletion";
}

TEST_F(RunMark, WhatAClaimSaysWithoutAHolder)
{
    // No mark: nullptr, so the caller can fall back on another rule.
    SetLastError(0);
    EXPECT_EQ(claim_run_mark(run.c_str()), nullptr);
    // A mark that is a directory is nothing a run can hold: the directory
    // counts as one without a mark.
    make_directories(mark);
    EXPECT_EQ(claim_run_mark(run.c_str()), nullptr);
    RemoveDirectoryW(mark.c_str());
    // A path that cannot be made long: refused as unknown, never as absent.
    EXPECT_EQ(claim_run_mark(L"relative\\run"), INVALID_HANDLE_VALUE);
    // A mark that cannot be opened: the run goes on unmarked.
    {
        system_call_guard guard;
        system_calls.create_file = [](LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) -> HANDLE {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        };
        EXPECT_FALSE(hold_run_mark(run.c_str()));
    }
    EXPECT_FALSE(path_exists(mark));
    release_run_mark_claim(nullptr, true);
    release_run_mark_claim(INVALID_HANDLE_VALUE, true);
}

// What a cache start trusts to keep newer versions away: a plain file of
// the mark's own name. A reparse point (a junction or symbolic link, which
// Wine cannot make: reported through the seam) and a host link to a file
// (which opens as its target) do not count.
TEST_F(RunMark, OnlyAPlainFileAtItsOwnNameCountsAsHeld)
{
    ASSERT_TRUE(hold_run_mark(run.c_str()));
    EXPECT_TRUE(held_run_mark_is_plain());
    {
        system_call_guard guard;
        system_calls.get_file_information_by_handle_ex = [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID out,
                                                            DWORD size) -> BOOL {
            const BOOL got = default_system_calls.get_file_information_by_handle_ex(file, kind, out, size);
            if (got && kind == FileBasicInfo)
                static_cast<FILE_BASIC_INFO*>(out)->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            return got;
        };
        EXPECT_FALSE(held_run_mark_is_plain());
    }
    release_held_run_mark();

    const std::wstring linked_run = std::wstring(RUN_MARK_LINK_DIR) + L"\\run";
    ASSERT_TRUE(hold_run_mark(linked_run.c_str()));
    EXPECT_FALSE(held_run_mark_is_plain());
    release_held_run_mark();
    EXPECT_EQ(read_file_bytes(std::wstring(RUN_MARK_LINK_DIR) + L"\\outside.txt"), "keep me");
}

TEST(RunMarkLink, AMarkThatIsALinkIsNeverDeletedThroughItsHandle)
{
    // Under Wine a host link to a file opens as its target, and a deletion
    // through the handle would remove the target.
    const std::wstring links = RUN_MARK_LINK_DIR;
    const std::wstring run = links + L"\\run";
    ASSERT_EQ(read_file_bytes(links + L"\\outside.txt"), "keep me") << "the build makes the link and its target";
    HANDLE claim = claim_run_mark(run.c_str());
    ASSERT_NE(claim, INVALID_HANDLE_VALUE);
    ASSERT_NE(claim, nullptr);
    release_run_mark_claim(claim, true);
    EXPECT_EQ(read_file_bytes(links + L"\\outside.txt"), "keep me");
}

}  // namespace
