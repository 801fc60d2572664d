// cleanup and the console control handler, with the system calls they make
// recorded through the seam: the grace period for a running child, the
// delete-test-pause sequence, and which console events run it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "diagnostics/fatal.h"
#include "launcher/child/child_launch.h"
#include "launcher/cleanup/cleanup.h"
#include "launcher/unpack/record_loop.h"
#include "paths/wide_buffer.h"
#include "runtime/system_calls.h"
#include "tests/win/support/process.h"
#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/system_call_guard.h"
#include "tests/win/support/test_files.h"

namespace {

// What the fakes saw, in order: D one deletion of the tree (its look at the
// directory through the long-path form), T attribute test, S pause,
// W<ms> wait, K<code> terminate.
SRWLOCK trace_lock = SRWLOCK_INIT;
std::wstring trace;
std::wstring field_faults;  // calls that were not as required

void note(const std::wstring& what)
{
    AcquireSRWLockExclusive(&trace_lock);
    trace += what;
    ReleaseSRWLockExclusive(&trace_lock);
}

DWORD attributes_result = INVALID_FILE_ATTRIBUTES;
DWORD wait_result = WAIT_OBJECT_0;
HANDLE handle_seen = nullptr;

DWORD WINAPI fake_attributes(const wchar_t* path)
{
    // The deletion looks at the directory through its long-path form; here
    // it finds nothing, so each deletion is that one look.
    if (std::wstring(path) == L"\\\\?\\" + std::wstring(extraction_directory)) {
        note(L"D");
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    note(L"T");
    if (std::wstring(path) != extraction_directory) field_faults += L"attribute path " + std::wstring(path) + L" ";
    return attributes_result;
}

void WINAPI fake_sleep(DWORD ms)
{
    note(L"S");
    if (ms != 100) field_faults += L"pause " + std::to_wstring(ms) + L" ";
}

DWORD WINAPI fake_wait(HANDLE handle, DWORD ms)
{
    handle_seen = handle;
    note(L"W" + std::to_wstring(ms));
    return wait_result;
}

BOOL WINAPI fake_terminate(HANDLE handle, UINT code)
{
    if (handle != handle_seen) field_faults += L"terminated another handle ";
    note(L"K" + std::to_wstring(code));
    return TRUE;
}

const HANDLE some_child = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x4242));

class Cleanup : public testing::Test {
protected:
    void SetUp() override
    {
        trace.clear();
        field_faults.clear();
        attributes_result = INVALID_FILE_ATTRIBUTES;
        wait_result = WAIT_OBJECT_0;
        handle_seen = nullptr;
        bounded_copy(extraction_directory, record_path_capacity, L"C:\\no such place\\onefile_test");
        extraction_started = true;
        child_process = nullptr;
        system_calls.get_file_attributes = fake_attributes;
        system_calls.sleep = fake_sleep;
        system_calls.wait_for_single_object = fake_wait;
        system_calls.terminate_process = fake_terminate;
    }
    void TearDown() override
    {
        child_process = nullptr;
        extraction_started = false;
        extraction_directory[0] = L'\0';
    }

    system_call_guard seam;
};

std::wstring repeated(const std::wstring& text, int times)
{
    std::wstring result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

TEST_F(Cleanup, DeleteTestPauseUntilTheDirectoryIsGone)
{
    struct attribute_case {
        DWORD attributes;
        const wchar_t* expected;
    } cases[] = {
        {INVALID_FILE_ATTRIBUTES, L"DT"},  // gone after the first delete
        {FILE_ATTRIBUTE_ARCHIVE, L"DT"},   // the path names a file
        {FILE_ATTRIBUTE_NORMAL, L"DT"},
    };
    for (const attribute_case& c : cases) {
        trace.clear();
        attributes_result = c.attributes;
        cleanup();
        EXPECT_EQ(trace, c.expected) << std::hex << c.attributes;
    }
    EXPECT_EQ(field_faults, L"");
}

TEST_F(Cleanup, DirectoryThatStaysGetsTwentyOneDeletesAndNoFinalTest)
{
    attributes_result = FILE_ATTRIBUTE_DIRECTORY;
    cleanup();
    EXPECT_EQ(trace, L"D" + repeated(L"TSD", 20));
    EXPECT_EQ(field_faults, L"");
}

TEST_F(Cleanup, NothingIsDeletedBeforeExtractionStarted)
{
    extraction_started = false;
    cleanup();
    EXPECT_EQ(trace, L"");
}

TEST_F(Cleanup, RunningChildGetsFiveSecondsThenIsTerminatedWithZero)
{
    struct wait_case {
        DWORD result;
        const wchar_t* expected;
    } cases[] = {
        {WAIT_OBJECT_0, L"W5000DT"},
        {WAIT_TIMEOUT, L"W5000K0DT"},
        {WAIT_FAILED, L"W5000K0DT"},
        {WAIT_ABANDONED, L"W5000K0DT"},
    };
    for (const wait_case& c : cases) {
        trace.clear();
        child_process = some_child;
        wait_result = c.result;
        cleanup();
        EXPECT_EQ(trace, c.expected) << c.result;
        EXPECT_EQ(handle_seen, some_child);
        // Only the main thread closes the handle and clears the slot.
        EXPECT_EQ(child_process, some_child);
    }
    EXPECT_EQ(field_faults, L"");
}

TEST_F(Cleanup, ChildIsWaitedForEvenBeforeExtractionStarted)
{
    extraction_started = false;
    child_process = some_child;
    wait_result = WAIT_TIMEOUT;
    cleanup();
    EXPECT_EQ(trace, L"W5000K0");
}

TEST_F(Cleanup, RealDeletionRemovesTheWholeTree)
{
    system_calls = default_system_calls;
    const std::wstring root = make_test_dir(L"cleanup-real");
    const scratch_place_guard scratch_removal(root);
    const std::wstring dir = root + L"\\onefile_1_2_x";
    make_directories(dir + L"\\sub\\deeper");
    write_file_bytes(dir + L"\\a.dll", "MZ");
    write_file_bytes(dir + L"\\sub\\deeper\\data.txt", "data");
    write_file_bytes(dir + L"\\sub\\empty", "");
    bounded_copy(extraction_directory, record_path_capacity, dir.c_str());
    cleanup();
    EXPECT_FALSE(path_exists(dir));
    EXPECT_TRUE(list_tree(root).empty());
}

// The system runs a console handler on a thread of its own.
struct handler_call {
    DWORD event;
    BOOL result;
};

DWORD WINAPI call_handler(void* parameter)
{
    handler_call* call = static_cast<handler_call*>(parameter);
    call->result = console_control_handler(call->event);
    return 0;
}

BOOL handler_on_new_thread(DWORD event)
{
    handler_call call{event, TRUE};
    HANDLE thread = CreateThread(nullptr, 0, call_handler, &call, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return call.result;
}

TEST_F(Cleanup, ConsoleEventsThatRunCleanup)
{
    for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
        trace.clear();
        child_process = some_child;
        wait_result = WAIT_TIMEOUT;
        EXPECT_EQ(handler_on_new_thread(event), FALSE) << event;
        EXPECT_EQ(trace, L"W5000K0DT") << event;
    }
}

TEST_F(Cleanup, ConsoleEventsThatChangeNothing)
{
    for (DWORD event : {3u, 4u, 7u, 8u, 0x80000000u}) {
        trace.clear();
        child_process = some_child;
        EXPECT_EQ(handler_on_new_thread(event), FALSE) << event;
        EXPECT_EQ(trace, L"") << event;
    }
}

TEST_F(Cleanup, HandlerBeforeExtractionStartedDeletesNothing)
{
    extraction_started = false;
    EXPECT_EQ(handler_on_new_thread(CTRL_C_EVENT), FALSE);
    EXPECT_EQ(trace, L"");
}

TEST_F(Cleanup, HandlerDuringExtractionDeletesWhatWasWritten)
{
    system_calls = default_system_calls;
    const std::wstring root = make_test_dir(L"cleanup-handler");
    const scratch_place_guard scratch_removal(root);
    const std::wstring dir = root + L"\\onefile_3_4_y";
    make_directories(dir + L"\\lib");
    write_file_bytes(dir + L"\\main.dll", "MZ");
    write_file_bytes(dir + L"\\lib\\part.bin", std::string(100000, 'p'));
    bounded_copy(extraction_directory, record_path_capacity, dir.c_str());
    EXPECT_EQ(handler_on_new_thread(CTRL_BREAK_EVENT), FALSE);
    EXPECT_FALSE(path_exists(dir));
}

// The clean-up that an extracting instance registers for its fatal exits:
// each way of ending takes the unpacked files along, the record file still
// being written included (it shares no deletion, so it must be closed first).
TEST(FatalExitCleanup, EveryFatalEndRemovesWhatWasUnpacked)
{
    const std::wstring root = make_death_test_dir(L"fatal-cleanup");
    const scratch_place_guard scratch_removal(root);
    const std::wstring dir = root + L"\\onefile_fatal";
    const struct {
        const char* name;
        void (*end)();
        int status;
        const char* output;
    } cases[] = {
        {"decode failure", [] { fatal_decode_failed(); }, 2, ""},  // on standard output
        {"write failure",
         [] {
             SetLastError(ERROR_DISK_FULL);
             fatal_unpack_failed();
         },
         2, "Error, couldn't unpack file to target path."},
        {"internal limit stop", [] { internal_limit_stop(); }, static_cast<int>(fast_fail_status), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_directories(dir + L"\\sub");
        write_file_bytes(dir + L"\\main.dll", "MZ");
        EXPECT_EXIT(
            {
                bounded_copy(extraction_directory, record_path_capacity, dir.c_str());
                extraction_started = true;
                open_record_file = CreateFileW((dir + L"\\sub\\half.bin").c_str(), GENERIC_WRITE, FILE_SHARE_WRITE,
                                               nullptr, CREATE_ALWAYS, 0, nullptr);
                set_fatal_exit_cleanup(clean_up_after_fatal_exit);
                c.end();
            },
            testing::ExitedWithCode(c.status), c.output);
        EXPECT_FALSE(path_exists(dir)) << "left: " << (path_exists(dir) ? list_tree(dir).size() : 0u);
    }
}

}  // namespace
