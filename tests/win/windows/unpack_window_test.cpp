// The window a windowed build shows while it unpacks, on a display of its
// own (with-display). A payload with one large file keeps unpacking busy;
// the test holds the launcher's main thread once that file is a quarter
// written, so the window's thread alone runs on: what the screen shows is
// read back and written to a PNG beside the test's scratch files.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string>

#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/support.h"
#include "tests/win/windows/screenshot.h"

namespace {

const wchar_t unpack_window_class[] = L"VoskarOnefileUnpacking";
const wchar_t session_window_class[] = L"VoskarOnefileSessionEnd";
constexpr ULONGLONG hang_guard_ms = 120000;
// The large record (tests/win/windows/CMakeLists.txt) and how much of it is
// written before the test holds the unpacking.
const wchar_t large_record[] = L"zeros.bin";
constexpr ULONGLONG held_at_bytes = 64ull << 20;
constexpr COLORREF bar_colour = RGB(6, 176, 37);
constexpr COLORREF splash_colour = RGB(200, 30, 160);
constexpr int splash_width = 160;
constexpr int splash_height = 80;

uint32_t rgb(COLORREF colour)
{
    return static_cast<uint32_t>(GetRValue(colour)) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
}

bool guard_passed(ULONGLONG started)
{
    return GetTickCount64() - started >= hang_guard_ms;
}

// Windows come only once Wine's desktop process has the display (see
// session_end_test.cpp): polls until this process can make one. The window
// goes again at once: a window of this process that nobody serves would hold
// up the end-of-session messages of the tests after these.
class UnpackWindow : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSW window_class = {};
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"UnpackWindowTestProbe";
        RegisterClassW(&window_class);
        HWND window = nullptr;
        for (int i = 0; i < 600 && window == nullptr; ++i) {
            window = CreateWindowExW(0, L"UnpackWindowTestProbe", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                     window_class.hInstance, nullptr);
            if (window == nullptr) Sleep(100);
        }
        ASSERT_NE(window, nullptr) << "no window could be made on the display";
        DestroyWindow(window);
    }
};

HWND window_of(DWORD pid, const wchar_t* window_class)
{
    for (HWND window = FindWindowExW(nullptr, nullptr, window_class, nullptr); window != nullptr;
         window = FindWindowExW(nullptr, window, window_class, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid) return window;
    }
    return nullptr;
}

HWND unpack_window_of(DWORD pid)
{
    return window_of(pid, unpack_window_class);
}

std::wstring extraction_directory_in(const std::wstring& temp)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((temp + L"\\onefile_*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return L"";
    FindClose(search);
    return temp + L"\\" + found.cFileName;
}

// The launcher's unpacking, stopped with held_at_bytes of the large record
// written; resumed when the record goes.
struct held_unpacking {
    HANDLE main_thread = nullptr;
    ~held_unpacking()
    {
        resume();
    }
    void resume()
    {
        if (main_thread == nullptr) return;
        ResumeThread(main_thread);
        CloseHandle(main_thread);
        main_thread = nullptr;
    }
};

// Fails (with why) when the launcher ends, or its application starts,
// before unpacking could be held.
testing::AssertionResult
hold_unpacking(const running_process& launcher, const launch_place& place, held_unpacking& held,
               std::wstring (*directory_in)(const std::wstring& temp) = extraction_directory_in)
{
    const ULONGLONG started = GetTickCount64();
    for (;;) {
        if (WaitForSingleObject(launcher.process, 0) == WAIT_OBJECT_0)
            return testing::AssertionFailure() << "the launcher ended before its unpacking could be held";
        if (path_exists(place.ready))
            return testing::AssertionFailure() << "the application started before unpacking could be held";
        if (guard_passed(started)) return testing::AssertionFailure() << "the large record was never written";
        const std::wstring directory = directory_in(place.temp);
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!directory.empty() &&
            GetFileAttributesExW((directory + L"\\" + large_record).c_str(), GetFileExInfoStandard, &data) &&
            (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32 | data.nFileSizeLow) >= held_at_bytes) {
            break;
        }
    }
    held.main_thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, launcher.main_thread_id);
    if (held.main_thread == nullptr || SuspendThread(held.main_thread) == static_cast<DWORD>(-1))
        return testing::AssertionFailure()
               << "the launcher's main thread cannot be held (error " << GetLastError() << ")";
    if (path_exists(place.ready))
        return testing::AssertionFailure() << "the application started before unpacking could be held";
    return testing::AssertionSuccess();
}

// The window of pid with that class, once there (and shown, when visible
// is asked for); nullptr when the hang guard passes first.
HWND wait_for_window(DWORD pid, const wchar_t* window_class, bool visible)
{
    const ULONGLONG started = GetTickCount64();
    for (;;) {
        HWND window = window_of(pid, window_class);
        if (window != nullptr && (!visible || IsWindowVisible(window))) return window;
        if (guard_passed(started)) return nullptr;
        Sleep(10);
    }
}

HWND wait_for_unpack_window(DWORD pid)
{
    return wait_for_window(pid, unpack_window_class, true);
}

// The screen now, saved as name.png in the test's directory for people to see.
screenshot shot_of_screen(const launch_place& place, const wchar_t* name)
{
    const screenshot shot = capture_screen();
    write_png(shot, place.root.substr(0, place.root.rfind(L'\\')) + L"\\" + name + L".png");
    return shot;
}

RECT client_on_screen(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    POINT corner = {0, 0};
    ClientToScreen(window, &corner);
    OffsetRect(&client, corner.x, corner.y);
    return client;
}

struct started_launcher {
    launch_place place;
    running_process launcher;
};

started_launcher start_fixture(const wchar_t* name, const wchar_t* fixture, env_changes env = {})
{
    started_launcher started{make_launch_place(name), {}};
    const std::wstring exe = voskar_fixture_path(fixture);
    started.launcher = start_process(exe, build_command_line({exe}), probe_env_for(started.place, env));
    return started;
}

// After the hold: the application starts only once the window is gone.
void finish_and_expect_window_gone(started_launcher& started, held_unpacking& held, bool leaves_nothing = true)
{
    held.resume();
    ASSERT_TRUE(wait_for_path(started.place.ready)) << "the application never started";
    const ULONGLONG ready_at = GetTickCount64();
    bool gone = unpack_window_of(started.launcher.pid) == nullptr;
    EXPECT_TRUE(gone) << "the window outlived the application's start";
    while (!gone && GetTickCount64() - ready_at < 20000) {
        Sleep(10);
        gone = unpack_window_of(started.launcher.pid) == nullptr;
    }
    EXPECT_TRUE(gone) << "the window was still there " << GetTickCount64() - ready_at << " ms later";
    const process_result result = wait_process(started.launcher);
    EXPECT_EQ(result.exit_code, 0u) << result.err;
    if (leaves_nothing) {
        EXPECT_TRUE(list_tree(started.place.temp).empty());
        remove_tree(started.place.root);
    }
}

TEST_F(UnpackWindow, SlowUnpackingShowsNameIconAndProgress)
{
    started_launcher started = start_fixture(L"unpack-progress", L"unpack_progress.exe");
    process_tree_guard guard{started.launcher};
    held_unpacking held;
    ASSERT_TRUE(hold_unpacking(started.launcher, started.place, held));
    HWND window = wait_for_unpack_window(started.launcher.pid);
    ASSERT_NE(window, nullptr) << "no unpacking window while unpacking was held";
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);

    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    EXPECT_STREQ(title, L"unpack_progress") << "the product name, by default the executable's";

    // The bar: a quarter or more of the payload is written, so a quarter of
    // its width or more is the bar's colour; the name is dark text beside
    // the icon, which has its own colours; the rest is the window's face.
    const RECT client = client_on_screen(window);
    const RECT bar = {client.left + 16, client.top + 60, client.right - 16, client.top + 76};
    const RECT name = {client.left + 60, client.top + 16, client.right - 16, client.top + 48};
    const RECT icon = {client.left + 16, client.top + 16, client.left + 48, client.top + 48};
    const uint32_t face = rgb(GetSysColor(COLOR_BTNFACE));
    size_t filled = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const screenshot shot = shot_of_screen(started.place, L"unpack-progress");
        filled = count_pixels(shot, bar, [](uint32_t p) { return p == rgb(bar_colour); });
        const size_t dark_text = count_pixels(shot, name, [](uint32_t p) {
            return ((p >> 16) & 0xFF) < 96 && ((p >> 8) & 0xFF) < 96 && (p & 0xFF) < 96;
        });
        const size_t icon_drawn = count_pixels(shot, icon, [&](uint32_t p) { return p != face; });
        if (filled >= (bar.right - bar.left - 2) * 14 / 4 && dark_text > 20 && icon_drawn > 100) break;
        filled = 0;
        Sleep(50);  // the window repaints its bar every 50 ms
    }
    EXPECT_GT(filled, 0u) << "the screenshot (unpack-progress.png) shows no filled bar, name and icon";
    finish_and_expect_window_gone(started, held);
}

TEST_F(UnpackWindow, SplashShowsThePictureAlone)
{
    started_launcher started = start_fixture(L"unpack-splash", L"unpack_splash.exe");
    process_tree_guard guard{started.launcher};
    held_unpacking held;
    ASSERT_TRUE(hold_unpacking(started.launcher, started.place, held));
    HWND window = wait_for_unpack_window(started.launcher.pid);
    ASSERT_NE(window, nullptr) << "no splash while unpacking was held";
    const RECT client = client_on_screen(window);
    EXPECT_EQ(client.right - client.left, splash_width);
    EXPECT_EQ(client.bottom - client.top, splash_height);
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & WS_CAPTION, 0) << "a splash has no caption";
    size_t picture = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        const screenshot shot = shot_of_screen(started.place, L"unpack-splash");
        picture = count_pixels(shot, client, [](uint32_t p) { return p == rgb(splash_colour); });
        if (picture >= static_cast<size_t>(splash_width) * (splash_height - 8)) break;
        Sleep(50);
    }
    // The magenta field is all but the white band.
    EXPECT_EQ(picture, static_cast<size_t>(splash_width) * (splash_height - 8)) << "see unpack-splash.png";
    finish_and_expect_window_gone(started, held);
}

int threads_of(DWORD pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == pid) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

// The launcher's threads with unpacking held, once its windows are there (or,
// without an unpacking window, once its session window is).
int threads_while_held(const wchar_t* fixture, bool unpack_window)
{
    started_launcher started = start_fixture(L"unpack-threads", fixture);
    process_tree_guard guard{started.launcher};
    held_unpacking held;
    EXPECT_TRUE(hold_unpacking(started.launcher, started.place, held));
    HWND session = wait_for_window(started.launcher.pid, session_window_class, false);
    EXPECT_NE(session, nullptr) << "no session window";
    if (unpack_window) {
        HWND window = wait_for_unpack_window(started.launcher.pid);
        EXPECT_NE(window, nullptr) << "no unpacking window while unpacking was held";
        EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetWindowThreadProcessId(session, nullptr))
            << "the two windows are on threads of their own";
    }
    const int threads = threads_of(started.launcher.pid);
    finish_and_expect_window_gone(started, held);
    return threads;
}

// Each thread holds memory as long as it lives: the unpacking window comes
// without one of its own, on the session window's thread.
TEST_F(UnpackWindow, ShowsOnTheSessionWindowsThread)
{
    const int with_window = threads_while_held(L"unpack_progress.exe", true);
    const int without = threads_while_held(L"unpack_no_window.exe", false);
    EXPECT_GT(without, 1);
    EXPECT_EQ(with_window, without);
}

// Half a second and more past the launcher's start, unpacking held: a build
// packed without the window, and a console build, have made none.
TEST_F(UnpackWindow, NoWindowWithoutItOrInAConsoleBuild)
{
    const wchar_t* fixtures[] = {L"unpack_no_window.exe", L"unpack_console.exe"};
    for (const wchar_t* fixture : fixtures) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(fixture)));
        started_launcher started = start_fixture(L"unpack-no-window", fixture);
        process_tree_guard guard{started.launcher};
        const ULONGLONG start = GetTickCount64();
        held_unpacking held;
        ASSERT_TRUE(hold_unpacking(started.launcher, started.place, held));
        // Four times the window's delay: a bound for an absence, no timing.
        while (GetTickCount64() - start < 2000) Sleep(50);
        EXPECT_EQ(unpack_window_of(started.launcher.pid), nullptr);
        finish_and_expect_window_gone(started, held);
    }
}

// Unpacking that fails while the window shows: the launcher still ends at
// once with its report, and leaves nothing. (A file where the last record's
// directory goes, put there while unpacking is held.)
TEST_F(UnpackWindow, FailedUnpackingEndsWithTheWindowShown)
{
    started_launcher started = start_fixture(L"unpack-fails", L"unpack_progress.exe");
    const scratch_place_guard scratch_removal(started.place.root);
    process_tree_guard guard{started.launcher};
    held_unpacking held;
    ASSERT_TRUE(hold_unpacking(started.launcher, started.place, held));
    ASSERT_NE(wait_for_unpack_window(started.launcher.pid), nullptr)
        << "no unpacking window while unpacking was held";
    write_file_bytes(extraction_directory_in(started.place.temp) + L"\\zz", "in the way");
    held.resume();
    const process_result result = wait_process(started.launcher);
    EXPECT_NE(result.exit_code, 0u);
    EXPECT_NE(result.err.find("zz"), std::string::npos) << result.err;
    EXPECT_FALSE(path_exists(started.place.ready)) << "the application started";
    EXPECT_TRUE(list_tree(started.place.temp).empty());
}

// The launcher's own modules, read while its application runs.
std::vector<std::wstring> modules_of(DWORD pid)
{
    std::vector<std::wstring> names;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE) return names;
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
        std::wstring name = entry.szModule;
        CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
        names.push_back(name);
    }
    CloseHandle(snapshot);
    return names;
}

// The launcher's modules while its application runs (started with
// PROBE_WAIT_FOR, released at the end), and whether it has an unpacking window.
struct launcher_modules {
    std::vector<std::wstring> modules;
    bool window = false;
};

launcher_modules modules_while_running(const wchar_t* fixture)
{
    launcher_modules seen;
    const launch_place hold = make_launch_place(L"unpack-quick-hold");
    const std::wstring release = hold.root + L"\\release";
    started_launcher started = start_fixture(L"unpack-quick", fixture, {env_set(L"PROBE_WAIT_FOR", release)});
    process_tree_guard guard{started.launcher};
    EXPECT_TRUE(wait_for_path(started.place.ready)) << "the application never started";
    seen.modules = modules_of(started.launcher.pid);
    if (!seen.modules.empty()) seen.modules.erase(seen.modules.begin());  // the executable itself
    std::sort(seen.modules.begin(), seen.modules.end());
    seen.window = unpack_window_of(started.launcher.pid) != nullptr;
    write_file_bytes(release, "");
    const process_result result = wait_process(started.launcher);
    EXPECT_EQ(result.exit_code, 0u) << result.err;
    remove_tree(started.place.root);
    remove_tree(hold.root);
    return seen;
}

// A quick unpack (one DLL) never gets as far as the window: by the time the
// application runs, the launcher has no such window and has loaded exactly
// the modules of the same build packed without it (comctl32 is not among
// them). Both builds have no session window, which would load user32 for
// itself.
TEST_F(UnpackWindow, QuickUnpackLoadsNothingMoreThanABuildWithoutTheWindow)
{
    const launcher_modules with_window = modules_while_running(L"session_probe_no_window.exe");
    const launcher_modules without = modules_while_running(L"session_probe_no_windows.exe");
    ASSERT_FALSE(without.modules.empty()) << "the launcher's modules could not be read";
    EXPECT_FALSE(with_window.window);
    EXPECT_EQ(with_window.modules, without.modules);
    EXPECT_EQ(std::find(with_window.modules.begin(), with_window.modules.end(), L"comctl32.dll"),
              with_window.modules.end());
}

// The directory a cache build's first start fills: the one entry below the
// product's folder ({TEMP}\cache\unpack cache), named by the payload's
// identity and a suffix of that start's own.
std::wstring cache_directory_in(const std::wstring& temp)
{
    const std::wstring product = temp + L"\\cache\\unpack cache";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((product + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return L"";
    std::wstring directory;
    do {
        if (found.cFileName[0] != L'.') directory = product + L"\\" + found.cFileName;
    } while (directory.empty() && FindNextFileW(search, &found));
    FindClose(search);
    return directory;
}

// The launcher's threads and modules while a cache hit's application runs
// (held until the release file), and whether it has an unpacking window.
struct hit_facts {
    int threads = 0;
    launcher_modules seen;
};

hit_facts facts_of_a_hit(started_launcher& first, const wchar_t* fixture)
{
    hit_facts facts;  // threads: as listed while the application runs
    const std::wstring release = first.place.root + L"\\release";
    const std::wstring exe = voskar_fixture_path(fixture);
    DeleteFileW(first.place.ready.c_str());
    running_process hit = start_process(exe, build_command_line({exe}),
                                        probe_env_for(first.place, {env_set(L"PROBE_WAIT_FOR", release)}));
    process_tree_guard guard{hit};
    EXPECT_TRUE(wait_for_path(first.place.ready)) << "the application never started";
    facts.threads = threads_of(hit.pid);
    facts.seen.modules = modules_of(hit.pid);
    if (!facts.seen.modules.empty()) facts.seen.modules.erase(facts.seen.modules.begin());  // the executable
    std::sort(facts.seen.modules.begin(), facts.seen.modules.end());
    facts.seen.window = unpack_window_of(hit.pid) != nullptr;
    write_file_bytes(release, "");
    const process_result result = wait_process(hit);
    EXPECT_EQ(result.exit_code, 0u) << result.err;
    return facts;
}

// The threads a start of fixture makes besides its first, counted as a
// debugger sees them made: a thread that ends before anyone could list it
// counts too.
int threads_made_by(const wchar_t* fixture, const launch_place& place)
{
    const std::wstring exe = voskar_fixture_path(fixture);
    run_options options;
    options.handles = std_handles::none;
    options.creation_flags = DEBUG_ONLY_THIS_PROCESS;
    running_process run = start_process(exe, build_command_line({exe}), probe_env_for(place), {}, options);
    int made = 0;
    for (bool first_breakpoint = true;;) {
        DEBUG_EVENT event = {};
        if (!WaitForDebugEvent(&event, static_cast<DWORD>(hang_guard_ms))) {
            ADD_FAILURE() << "no debug event within the hang guard";
            break;
        }
        DWORD status = DBG_CONTINUE;
        if (event.dwDebugEventCode == CREATE_THREAD_DEBUG_EVENT) ++made;
        if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile != nullptr)
            CloseHandle(event.u.CreateProcessInfo.hFile);
        if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile != nullptr)
            CloseHandle(event.u.LoadDll.hFile);
        if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
            const bool breakpoint = event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT;
            if (!(breakpoint && first_breakpoint)) status = DBG_EXCEPTION_NOT_HANDLED;
            if (breakpoint) first_breakpoint = false;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) break;
    }
    const process_result result = wait_process(run);
    EXPECT_EQ(result.exit_code, 0u) << describe(result);
    return made;
}

// A cache build's first start unpacks as long as a per-run start and shows
// the same window, the bar or the picture; a later start finds its copy
// sound and makes no window, nor a thread for one: it has the threads and
// modules of the same build packed without the window.
TEST_F(UnpackWindow, ACacheBuildShowsItsWindowOnTheFirstStartOnly)
{
    hit_facts hits[2];
    const wchar_t* const fixtures[] = {L"unpack_cache_progress.exe", L"unpack_cache_splash.exe"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(fixtures[i])));
        started_launcher started = start_fixture(L"unpack-cache", fixtures[i]);
        process_tree_guard guard{started.launcher};
        held_unpacking held;
        ASSERT_TRUE(hold_unpacking(started.launcher, started.place, held, cache_directory_in));
        HWND window = wait_for_unpack_window(started.launcher.pid);
        ASSERT_NE(window, nullptr) << "no unpacking window while a first start's unpacking was held";
        const RECT client = client_on_screen(window);
        if (i == 0) {
            wchar_t title[256] = {};
            GetWindowTextW(window, title, 256);
            EXPECT_STREQ(title, L"unpack cache");
            const RECT bar = {client.left + 16, client.top + 60, client.right - 16, client.top + 76};
            size_t filled = 0;
            for (int attempt = 0; attempt < 200 && filled == 0; ++attempt) {
                RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                const screenshot shot = shot_of_screen(started.place, L"unpack-cache-progress");
                filled = count_pixels(shot, bar, [](uint32_t p) { return p == rgb(bar_colour); });
                if (filled == 0) Sleep(50);  // the bar repaints every 50 ms
            }
            EXPECT_GT(filled, 0u) << "the screenshot (unpack-cache-progress.png) shows no filled bar";
        } else {
            EXPECT_EQ(client.right - client.left, splash_width);
            EXPECT_EQ(client.bottom - client.top, splash_height);
            size_t picture = 0;
            for (int attempt = 0; attempt < 200; ++attempt) {
                RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                const screenshot shot = shot_of_screen(started.place, L"unpack-cache-splash");
                picture = count_pixels(shot, client, [](uint32_t p) { return p == rgb(splash_colour); });
                if (picture >= static_cast<size_t>(splash_width) * (splash_height - 8)) break;
                Sleep(50);
            }
            EXPECT_EQ(picture, static_cast<size_t>(splash_width) * (splash_height - 8))
                << "see unpack-cache-splash.png";
        }
        finish_and_expect_window_gone(started, held, false);
        hits[i] = facts_of_a_hit(started, fixtures[i]);
        hits[i].threads = threads_made_by(fixtures[i], started.place);
        EXPECT_FALSE(hits[i].seen.window) << "a start that found its copy sound showed the window";
        remove_tree(started.place.root);
    }
    started_launcher plain = start_fixture(L"unpack-cache-plain", L"unpack_cache_no_window.exe");
    EXPECT_EQ(wait_process(plain.launcher).exit_code, 0u);
    hit_facts without = facts_of_a_hit(plain, L"unpack_cache_no_window.exe");
    without.threads = threads_made_by(L"unpack_cache_no_window.exe", plain.place);
    remove_tree(plain.place.root);
    ASSERT_FALSE(without.seen.modules.empty()) << "the launcher's modules could not be read";
    for (const hit_facts& hit : hits) {
        EXPECT_EQ(hit.threads, without.threads) << "a start that found its copy sound made a thread more";
        EXPECT_EQ(hit.seen.modules, without.seen.modules);
    }
}

// A start that needs no window loads no shell library: the child's command
// line is split and the template folders found without it, so neither
// shell32 nor the user32 and gdi32 it would bring are among its modules.
TEST_F(UnpackWindow, StartWithoutWindowsLoadsNoShellLibrary)
{
    const launcher_modules seen = modules_while_running(L"session_probe_no_windows.exe");
    ASSERT_FALSE(seen.modules.empty()) << "the launcher's modules could not be read";
    for (const wchar_t* name : {L"shell32.dll", L"user32.dll", L"gdi32.dll"}) {
        EXPECT_EQ(std::find(seen.modules.begin(), seen.modules.end(), name), seen.modules.end()) << name;
    }
}

}  // namespace
