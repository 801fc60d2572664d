// launch_child in this test process: the child it starts is this very
// program (the module path), which, when VOSKAR_CHILD_TEST_BEHAVIOUR is set,
// only waits for an event of this process and exits with the code given
// there. The console handler is called on a thread of its own while the main
// thread waits, to show the rule on child_process: the handle stays open and
// in its slot until the handler is done with it, and only then does the main
// thread close it.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <atomic>
#include <string>

#include "launcher/child/child_launch.h"
#include "launcher/cleanup/cleanup.h"
#include "launcher/unpack/record_loop.h"
#include "paths/executable_path.h"
#include "paths/wide_buffer.h"
#include "runtime/system_calls.h"
#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/system_call_guard.h"
#include "tests/win/support/test_files.h"
#include "tests/win/support/unpacked_run.h"

namespace {

const wchar_t behaviour_variable[] = L"VOSKAR_CHILD_TEST_BEHAVIOUR";

// The child role: "<event name> <hex exit code>": waits until the named
// event is set ("-": not at all), then exits with the code. Unset for two
// minutes (a hang guard only), it exits with 0xE1.
const bool child_role_checked = [] {
    wchar_t value[160];
    const DWORD length = GetEnvironmentVariableW(behaviour_variable, value, 160);
    if (length == 0 || length >= 160) return false;
    wchar_t event_name[128] = L"";
    unsigned exit_code = 0;
    swscanf(value, L"%127ls %x", event_name, &exit_code);
    if (wcscmp(event_name, L"-") != 0) {
        HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, event_name);
        if (event == nullptr) ExitProcess(0xE0);
        if (WaitForSingleObject(event, 120000) != WAIT_OBJECT_0) ExitProcess(0xE1);
    }
    ExitProcess(exit_code);
}();

// Set to let the child end; named for this process, which the child is not.
std::wstring release_event_name()
{
    return L"voskar-child-test-release-" + std::to_wstring(GetCurrentProcessId());
}
HANDLE release_event = nullptr;

// The child's behaviour: wait for the release event, then exit with code.
std::wstring waits_for_release(const wchar_t* hex_code)
{
    return release_event_name() + L" " + hex_code;
}

// Waits until done() holds; false when it does not within a minute (a hang
// guard only: each wait here is for a step that the other thread takes).
template <class Condition>
bool wait_until(Condition done)
{
    for (int i = 0; i < 60000 && !done(); ++i) Sleep(1);
    return done();
}

wchar_t argv0[] = L"launcher as typed";
wchar_t* test_argv[] = {argv0, nullptr};

HANDLE slot()
{
    AcquireSRWLockExclusive(&child_process_lock);
    HANDLE handle = child_process;
    ReleaseSRWLockExclusive(&child_process_lock);
    return handle;
}

bool handle_is_open(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

// The child slot's lock as it stands, read while other threads change it.
void* lock_word()
{
    return *static_cast<void* volatile*>(&child_process_lock.Ptr);
}

std::wstring env_value(const wchar_t* name)
{
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return length == 0 || length >= 32768 ? std::wstring(L"(unset)") : std::wstring(value);
}

// What the fakes saw.
std::atomic<bool> exit_code_read{false};
std::atomic<bool> handle_open_at_terminate{false};
std::atomic<bool> handle_kept_during_grace{false};
std::atomic<int> grace_waits{0};
std::atomic<int> terminations{0};

BOOL WINAPI recording_exit_code(HANDLE handle, DWORD* code)
{
    const BOOL result = ::GetExitCodeProcess(handle, code);
    exit_code_read = true;
    return result;
}

BOOL WINAPI failing_exit_code(HANDLE, DWORD*)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

BOOL WINAPI recording_terminate(HANDLE handle, UINT code)
{
    // Called by cleanup, which holds the lock: the slot is read directly.
    handle_open_at_terminate = handle_is_open(handle) && child_process == handle;
    ++terminations;
    return ::TerminateProcess(handle, code);
}

// The 5,000 ms grace wait, without its 5 s: the child counts as not ended.
DWORD WINAPI grace_times_out(HANDLE handle, DWORD ms)
{
    if (ms == INFINITE) return ::WaitForSingleObject(handle, INFINITE);
    ++grace_waits;
    return WAIT_TIMEOUT;
}

// The grace wait sees the child end, then keeps the handle until the main
// thread has read the exit code and would close it; the handle must still be
// open and in the slot. cleanup holds the lock here, so the slot is read
// directly.
DWORD WINAPI grace_outlasts_the_main_wait(HANDLE handle, DWORD ms)
{
    if (ms == INFINITE) return ::WaitForSingleObject(handle, INFINITE);
    ++grace_waits;
    // The lock word while this thread alone holds the lock: a thread that
    // queues for it changes the word (on Windows and under Wine alike).
    void* const held_alone = lock_word();
    SetEvent(release_event);
    const DWORD result = ::WaitForSingleObject(handle, INFINITE);
    // The main thread has the exit code; next it either waits for the lock
    // or, were the close not held back, closes the handle.
    const bool main_went_on =
        wait_until([&] { return exit_code_read && (lock_word() != held_alone || !handle_is_open(handle)); });
    handle_kept_during_grace = main_went_on && handle_is_open(handle) && child_process == handle;
    return result;
}

BOOL WINAPI create_fails(const wchar_t*, wchar_t*, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*, BOOL, DWORD, void*,
                         const wchar_t*, STARTUPINFOW*, PROCESS_INFORMATION*)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// The handler runs on a thread of its own once the child is in the slot.
DWORD WINAPI handler_when_child_runs(void*)
{
    // The child waits for the release event, so it is still there.
    wait_until([] { return slot() != nullptr; });
    console_control_handler(CTRL_C_EVENT);
    return 0;
}

class LaunchChild : public testing::Test {
protected:
    void SetUp() override
    {
        exit_code_read = false;
        handle_open_at_terminate = false;
        handle_kept_during_grace = false;
        grace_waits = 0;
        terminations = 0;
        extraction_started = false;
        extraction_directory[0] = L'\0';
        release_event = CreateEventW(nullptr, TRUE, FALSE, release_event_name().c_str());
        ASSERT_NE(release_event, nullptr) << GetLastError();
    }
    void TearDown() override
    {
        SetEvent(release_event);
        CloseHandle(release_event);
        SetEnvironmentVariableW(behaviour_variable, nullptr);
        extraction_started = false;
        extraction_directory[0] = L'\0';
    }

    uint32_t launch_with_handler(const std::wstring& behaviour)
    {
        SetEnvironmentVariableW(behaviour_variable, behaviour.c_str());
        HANDLE thread = CreateThread(nullptr, 0, handler_when_child_runs, nullptr, 0, nullptr);
        EXPECT_NE(thread, nullptr);
        const uint32_t code = launch_child(test_argv);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        return code;
    }

    system_call_guard seam;
};

TEST_F(LaunchChild, HandlerTerminatesAChildThatDoesNotEndInTime)
{
    system_calls.wait_for_single_object = grace_times_out;
    system_calls.terminate_process = recording_terminate;
    // Never released, the child would not end; terminated, it ends with 0.
    EXPECT_EQ(launch_with_handler(waits_for_release(L"7")), 0u);
    EXPECT_EQ(grace_waits, 1);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(handle_open_at_terminate);
    EXPECT_EQ(slot(), nullptr);
}

TEST_F(LaunchChild, MainThreadClosesTheHandleOnlyAfterTheHandlerIsDone)
{
    system_calls.wait_for_single_object = grace_outlasts_the_main_wait;
    system_calls.get_exit_code_process = recording_exit_code;
    system_calls.terminate_process = recording_terminate;
    // Released by the grace wait: the child ends while the handler is in it.
    EXPECT_EQ(launch_with_handler(waits_for_release(L"5")), 5u);
    EXPECT_EQ(grace_waits, 1);
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(handle_kept_during_grace);
    EXPECT_EQ(slot(), nullptr);
}

TEST_F(LaunchChild, UnreadableExitCodeBecomesOneAndCleanupStillRuns)
{
    const std::wstring root = make_test_dir(L"launch-exit-code");
    const scratch_place_guard scratch_removal(root);
    const std::wstring dir = pose_as_unpacked_run(root, L"onefile_x");
    system_calls.get_exit_code_process = failing_exit_code;
    SetEnvironmentVariableW(behaviour_variable, L"- 9");
    EXPECT_EQ(launch_child(test_argv), 1u);
    EXPECT_EQ(slot(), nullptr);
    EXPECT_FALSE(path_exists(dir));
}

TEST_F(LaunchChild, SetsTheHandOverVariables)
{
    SetEnvironmentVariableW(behaviour_variable, L"- 0");
    EXPECT_EQ(launch_child(test_argv), 0u);
    std::wstring directory = module_path();
    directory.resize(directory.rfind(L'\\'));
    EXPECT_EQ(env_value(L"VOSKAR_ONEFILE_DIRECTORY"), directory);
    EXPECT_EQ(env_value(L"VOSKAR_ORIGINAL_ARGV0"), argv0);
}

// The own path as the system might report it, for a fresh process whose own
// path and module path are still empty; the start is refused after the
// hand-over variables are set, and the directory variable decides the status.
const wchar_t* reported_module_name = L"";
const wchar_t* expected_directory = L"";

DWORD WINAPI reported_module_file_name(HMODULE, LPWSTR buffer, DWORD size)
{
    const size_t length = wcslen(reported_module_name);
    if (length + 1 > size) return 0;
    wcscpy(buffer, reported_module_name);
    return static_cast<DWORD>(length);
}

BOOL WINAPI create_checks_directory(const wchar_t*, wchar_t*, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*, BOOL, DWORD,
                                    void*, const wchar_t*, STARTUPINFOW*, PROCESS_INFORMATION*)
{
    _exit(env_value(L"VOSKAR_ONEFILE_DIRECTORY") == expected_directory ? 0 : 1);
}

TEST_F(LaunchChild, DirectoryVariableIsTheOwnPathCutAtItsLastBackslash)
{
    const struct {
        const wchar_t* own_path;
        const wchar_t* directory;
    } cases[] = {
        {L"X:\\tool.exe", L"X:"},
        {L"\\\\server\\share\\tool.exe", L"\\\\server\\share"},
        {L"X:\\dir\\sub\\tool.exe", L"X:\\dir\\sub"},
        {L"tool.exe", L"tool.exe"},
    };
    for (const auto& c : cases) {
        reported_module_name = c.own_path;
        expected_directory = c.directory;
        EXPECT_EXIT(
            {
                system_calls.get_module_file_name = reported_module_file_name;
                system_calls.create_process = create_checks_directory;
                launch_child(test_argv);
            },
            testing::ExitedWithCode(0), "")
            << testing::PrintToString(std::wstring(c.own_path));
    }
}

BOOL WINAPI assignment_refused(HANDLE, HANDLE)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Whether the child was started suspended.
std::atomic<bool> created_suspended{false};

BOOL WINAPI recording_create(const wchar_t* application, wchar_t* command_line, SECURITY_ATTRIBUTES* process,
                             SECURITY_ATTRIBUTES* thread, BOOL inherit, DWORD flags, void* environment,
                             const wchar_t* directory, STARTUPINFOW* startup, PROCESS_INFORMATION* information)
{
    created_suspended = (flags & CREATE_SUSPENDED) != 0;
    return ::CreateProcessW(application, command_line, process, thread, inherit, flags, environment, directory,
                            startup, information);
}

TEST_F(LaunchChild, ChildInTheApplicationJobRunsThereAndPassesItsCode)
{
    system_calls.create_process = recording_create;
    SetEnvironmentVariableW(behaviour_variable, L"- 2a");
    EXPECT_EQ(launch_child(test_argv, true), 0x2au);
    EXPECT_TRUE(created_suspended);
    EXPECT_EQ(launch_child(test_argv, false), 0x2au);
    EXPECT_FALSE(created_suspended);
}

TEST_F(LaunchChild, RefusedJobEndsTheRunAsAFailedStart)
{
    const std::wstring root = make_death_test_dir(L"launch-job-refused");
    const scratch_place_guard scratch_removal(root);
    const std::wstring dir = pose_as_unpacked_run(root, L"onefile_j");
    // A launch that went on after the refusal would run the child, which
    // ends with 0, and return: the death test would see no death.
    // (Set inside the death test: its process is this program too.)
    EXPECT_EXIT(
        {
            SetEnvironmentVariableW(behaviour_variable, L"- 0");
            system_calls.assign_process_to_job_object = assignment_refused;
            launch_child(test_argv, true);
        },
        testing::ExitedWithCode(2), "Error, couldn't launch child ..Error 5.");
    EXPECT_EQ(read_file_bytes(dir + L"\\main.dll"), "MZ");
}

TEST_F(LaunchChild, FailedStartReportsAndLeavesTheDirectory)
{
    const std::wstring root = make_death_test_dir(L"launch-fails");
    const scratch_place_guard scratch_removal(root);
    const std::wstring dir = pose_as_unpacked_run(root, L"onefile_y");
    system_calls.create_process = create_fails;
    EXPECT_EXIT(launch_child(test_argv), testing::ExitedWithCode(2), "Error, couldn't launch child ..Error 5.");
    // The launch itself deletes nothing: the clean-up registered for fatal
    // exits does, in a launcher.
    EXPECT_EQ(read_file_bytes(dir + L"\\main.dll"), "MZ");
}

}  // namespace
