// The end of a session as Wine delivers it (wineboot --end-session sends
// WM_QUERYENDSESSION and WM_ENDSESSION to every top-level window): a packed
// launcher without a console removes its extraction directory; one with a
// console keeps to its console handler and has no such window. Runs with a
// display of its own (with-display).
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "launcher/cleanup/cleanup.h"
#include "launcher/unpack/record_loop.h"
#include "launcher/windows/session_end.h"
#include "paths/wide_buffer.h"
#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/support.h"
#include "tests/win/support/unpacked_run.h"

namespace {

// Windows come only once Wine's desktop process has the display; one that
// an earlier program started without it goes within moments of that
// program's end. Polls until this process can make a window.
bool display_ready()
{
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"SessionTestProbe";
    RegisterClassW(&window_class);
    for (int i = 0; i < 600; ++i) {
        HWND window = CreateWindowExW(0, L"SessionTestProbe", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                      window_class.hInstance, nullptr);
        if (window != nullptr) {
            DestroyWindow(window);
            return true;
        }
        Sleep(100);
    }
    return false;
}

struct window_search {
    DWORD pid;
    bool found;
};

BOOL CALLBACK note_window_of(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<window_search*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->pid) search->found = true;
    return TRUE;
}

bool has_top_level_window(DWORD pid)
{
    window_search search{pid, false};
    EnumWindows(note_window_of, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void end_session()
{
    process_result ended = run_process(L"", L"wineboot.exe --end-session");
    EXPECT_EQ(ended.exit_code, 0u) << ended.err;
}

class SessionEnd : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(display_ready()) << "no window could be made on the display";
    }
};

TEST_F(SessionEnd, WindowedLauncherWithoutConsoleCleansUp)
{
    const launch_place place = make_launch_place(L"session-gui");
    const scratch_place_guard scratch_removal(place.root);
    sleeping_run started = start_sleeping(place, L"session_probe.exe", L"120000");
    // The window thread starts before extraction; it may still be waiting
    // for the desktop. A hang guard, not a time.
    for (int i = 0; i < 600 && !has_top_level_window(started.launcher.pid); ++i) Sleep(100);
    ASSERT_TRUE(has_top_level_window(started.launcher.pid));
    ASSERT_TRUE(path_exists(started.extraction_directory));

    end_session();
    // cleanup gives the sleeping application its 5 s, ends it, deletes the
    // directory; then the launcher's own wait returns and it exits.
    const process_result result = wait_process(started.launcher);
    EXPECT_EQ(WaitForSingleObject(started.nested, 60000), WAIT_OBJECT_0);
    DWORD nested_code = 1;
    GetExitCodeProcess(started.nested, &nested_code);
    EXPECT_EQ(nested_code, 0u) << "ended by cleanup";
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_FALSE(path_exists(started.extraction_directory));
    EXPECT_TRUE(list_tree(place.temp).empty());
    CloseHandle(started.nested);
}

// A windowed main program that is an executable: the launcher keeps its
// session window while the unpacked program runs as its child, and the end
// of the session cleans up after it as after a nested instance.
TEST_F(SessionEnd, WindowedLauncherOfAProgramCleansUp)
{
    const launch_place place = make_launch_place(L"session-program");
    const scratch_place_guard scratch_removal(place.root);
    sleeping_run started = start_sleeping(place, L"session_program_windowed.exe", L"120000");
    for (int i = 0; i < 600 && !has_top_level_window(started.launcher.pid); ++i) Sleep(100);
    ASSERT_TRUE(has_top_level_window(started.launcher.pid));
    ASSERT_TRUE(path_exists(started.extraction_directory));

    end_session();
    const process_result result = wait_process(started.launcher);
    EXPECT_EQ(WaitForSingleObject(started.nested, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_FALSE(path_exists(started.extraction_directory));
    EXPECT_TRUE(list_tree(place.temp).empty());
    CloseHandle(started.nested);
}

TEST_F(SessionEnd, WindowedProgramShowsItsWindowAndItsStatusPasses)
{
    const launch_place place = make_launch_place(L"session-program-window");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring exe = voskar_fixture_path(L"session_program_windowed.exe");
    const std::wstring shown = place.root + L"\\window-shown";
    const process_result result =
        run_process(exe, build_command_line({exe, L"w"}),
                    probe_env_for(place, {env_set(L"PROBE_WINDOW", shown), env_set(L"PROBE_EXIT", L"0xC0000005")},
                                  launcher_variables::removed));
    EXPECT_EQ(result.exit_code, 0xC0000005u) << describe(result);
    EXPECT_TRUE(path_exists(shown));
    const probe_report report = read_probe_report(place.report);
    EXPECT_EQ(report.module_path, report.exe_path);
    EXPECT_TRUE(list_tree(place.temp).empty());
}

// The GUI case above shows the window is there by the time the application
// runs; in these there is none.
TEST_F(SessionEnd, NoWindowWithAConsoleInAConsoleBuildOrWhenPackedWithoutIt)
{
    const struct {
        const wchar_t* fixture;
        DWORD creation_flags;
    } cases[] = {
        {L"session_probe_console.exe", CREATE_NEW_CONSOLE},
        // A console build that its starter gave no console: still none.
        {L"session_probe_console.exe", DETACHED_PROCESS},
        {L"session_probe_no_window.exe", 0},
    };
    for (const auto& c : cases) {
        const launch_place place = make_launch_place(L"session-no-window");
        sleeping_run started = start_sleeping(place, c.fixture, L"120000", c.creation_flags);
        EXPECT_FALSE(has_top_level_window(started.launcher.pid)) << testing::PrintToString(std::wstring(c.fixture));
        kill_process_tree(started.launcher);
        wait_process(started.launcher);
        CloseHandle(started.nested);
        remove_tree(place.root);
    }
}

// Processor time in 100 ns units: of a whole process, and of this thread.
uint64_t as_units(const FILETIME& time)
{
    return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// Added up over every thread of the process: under Wine, GetProcessTimes
// of another process does not give that process's times, those of its
// threads do. UINT64_MAX when the threads cannot be listed.
uint64_t processor_time_of(DWORD pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return UINT64_MAX;
    uint64_t total = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid) continue;
        HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (thread == nullptr) continue;  // ended meanwhile
        FILETIME created, ended, kernel, user;
        if (GetThreadTimes(thread, &created, &ended, &kernel, &user)) total += as_units(kernel) + as_units(user);
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return total;
}

uint64_t own_thread_processor_time()
{
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    return as_units(kernel) + as_units(user);
}

// Once the unpacking window has been told to go, the window thread waits
// for messages alone: a request to close that stayed in its wait set would
// wake it at once, every time, for the whole run. While this thread spends
// half a second of processor time, the launcher, with its application
// running, spends next to none; a thread that never sleeps would spend
// about as much as this one.
TEST_F(SessionEnd, TheWindowThreadSleepsWhileTheApplicationRuns)
{
    const launch_place place = make_launch_place(L"session-idle");
    const scratch_place_guard scratch_removal(place.root);
    sleeping_run started = start_sleeping(place, L"session_probe.exe", L"120000");
    // Past the desktop's wait: the thread is in its loop with the session window.
    for (int i = 0; i < 600 && !has_top_level_window(started.launcher.pid); ++i) Sleep(100);
    ASSERT_TRUE(has_top_level_window(started.launcher.pid));

    const uint64_t launcher_before = processor_time_of(started.launcher.pid);
    ASSERT_NE(launcher_before, UINT64_MAX) << GetLastError();
    const uint64_t own_before = own_thread_processor_time();
    volatile uint64_t rounds = 0;
    while (own_thread_processor_time() - own_before < 5000000) rounds = rounds + 1;
    const uint64_t own_spent = own_thread_processor_time() - own_before;
    const uint64_t launcher_spent = processor_time_of(started.launcher.pid) - launcher_before;
    EXPECT_LT(launcher_spent * 10, own_spent) << "the launcher spent " << launcher_spent / 10000 << " ms while this "
                                              << "thread spent " << own_spent / 10000 << " ms";

    kill_process_tree(started.launcher);
    wait_process(started.launcher);
    CloseHandle(started.nested);
}

// The window procedure itself, in this process: only a true wParam cleans up.
TEST(SessionEndWindow, EndSessionCleansUpOnlyWhenTheSessionEnds)
{
    const std::wstring root = make_test_dir(L"session-procedure");
    const scratch_place_guard scratch_removal(root);
    const std::wstring dir = pose_as_unpacked_run(root, L"onefile_w");

    EXPECT_EQ(session_end_window_procedure(nullptr, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ(session_end_window_procedure(nullptr, WM_ENDSESSION, FALSE, 0), 0);
    EXPECT_TRUE(path_exists(dir + L"\\main.dll")) << "a cancelled end of session keeps the run";
    EXPECT_EQ(session_end_window_procedure(nullptr, WM_ENDSESSION, TRUE, 0), 0);
    EXPECT_FALSE(path_exists(dir));

    extraction_started = false;
    extraction_directory[0] = L'\0';
}

}  // namespace
