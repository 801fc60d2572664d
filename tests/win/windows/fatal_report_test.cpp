// Fatal reports that name what is missing and reach the user: a main DLL
// that cannot be loaded for want of a DLL (directly, or through a packed DLL)
// gets a second line that names it and its importer; a windowed build whose
// standard streams lead nowhere (as when started from Explorer) shows the
// report in a message box as well, and one whose streams lead somewhere
// shows none and does not wait. Runs with a display of its own
// (with-display).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/support.h"

namespace {

constexpr ULONGLONG hang_guard_ms = 120000;
constexpr DWORD no_box_guard_ms = 60000;

// The report as it arrives through a text-mode stream (CR LF line ends).
std::string load_report(const wchar_t* main_dll, const char* missing)
{
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                   nullptr, ERROR_MOD_NOT_FOUND, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                   reinterpret_cast<char*>(&text), 0, nullptr);
    std::string system = text != nullptr ? text : "";
    LocalFree(text);
    while (!system.empty() && (system.back() == '\r' || system.back() == '\n')) system.pop_back();
    return "Error, load DLL. ([Error 126] " + system + ")\r\nCannot find '" + missing + "', imported by '" +
           to_utf8(main_dll) + "'.\r\n";
}

struct missing_case {
    const wchar_t* fixture;
    const wchar_t* importer;
};
const missing_case missing_cases[] = {
    {L"fatal_direct.exe", L"fatal_direct_main.dll"},
    // The main DLL's own import, fatal_middle.dll, is packed beside it.
    {L"fatal_indirect.exe", L"fatal_middle.dll"},
};

BOOL CALLBACK collect_text(HWND window, LPARAM context)
{
    wchar_t text[4096];
    const int length = GetWindowTextW(window, text, 4096);
    if (length > 0) *reinterpret_cast<std::wstring*>(context) += std::wstring(text, length) + L"|";
    return TRUE;
}

// The texts of a window's controls, each followed by "|".
std::wstring control_texts(HWND window)
{
    std::wstring texts;
    EnumChildWindows(window, collect_text, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// The message box titled title, once it is shown (its controls have their
// texts by then); nullptr when the launcher ends first or the hang guard
// passes.
HWND wait_for_box(const running_process& launcher, const wchar_t* title)
{
    const ULONGLONG started = GetTickCount64();
    for (;;) {
        HWND box = FindWindowW(L"#32770", title);
        if (box != nullptr && IsWindowVisible(box)) return box;
        if (WaitForSingleObject(launcher.process, 50) == WAIT_OBJECT_0) return nullptr;
        if (GetTickCount64() - started >= hang_guard_ms) return nullptr;
    }
}

// Through pipes the report arrives on standard error, with the line that
// names the missing DLL, and no box holds the launcher up: it ends at once.
TEST(FatalReport, AMissingDllIsNamedWithItsImporterAndNoBoxWaitsWithAPipe)
{
    for (const missing_case& c : missing_cases) {
        SCOPED_TRACE(to_utf8(c.fixture));
        const launch_place place = make_launch_place(L"fatal-missing");
        run_options options;
        options.timeout_ms = no_box_guard_ms;
        const process_result r = run_fixture(c.fixture, temp_env(place.temp), options);
        EXPECT_EQ(r.exit_code, 2u) << describe(r);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, load_report(c.importer, "fatal_absent.dll"));
        EXPECT_EQ(FindWindowW(L"#32770", c.fixture), nullptr);
        EXPECT_EQ(list_tree(place.temp), std::vector<std::wstring>{});
        remove_tree(place.root);
    }
}

// Started with no standard handles at all, as Explorer starts a GUI program:
// the same report in a box titled with the program's name; closing it ends
// the run with status 2 and nothing left behind.
TEST(FatalReport, AWindowedBuildWithoutStreamsShowsTheReportInABox)
{
    for (const missing_case& c : missing_cases) {
        SCOPED_TRACE(to_utf8(c.fixture));
        const launch_place place = make_launch_place(L"fatal-box");
        const std::wstring exe = voskar_fixture_path(c.fixture);
        run_options options;
        options.handles = std_handles::none;
        running_process launcher =
            start_process(exe, build_command_line({exe}), temp_env(place.temp), place.root, options);
        process_tree_guard guard{launcher};
        HWND box = wait_for_box(launcher, c.fixture);
        ASSERT_NE(box, nullptr) << "no message box came";
        std::string report = load_report(c.importer, "fatal_absent.dll");
        // A box shows the lines without the stream's CR and the last line end.
        for (size_t at = report.find("\r\n"); at != std::string::npos; at = report.find("\r\n", at)) {
            report.erase(at, 1);
        }
        report.pop_back();
        const std::wstring texts = control_texts(box);
        EXPECT_NE(texts.find(L"|" + std::wstring(report.begin(), report.end()) + L"|"), std::wstring::npos)
            << to_utf8(texts) << " (" << to_utf8(c.fixture) << ")";
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        const process_result r = wait_process(launcher);
        EXPECT_EQ(r.exit_code, 2u);
        EXPECT_EQ(list_tree(place.temp), std::vector<std::wstring>{});
        remove_tree(place.root);
    }
}

// The end of the session while the box is up does not wait for anyone to
// close it: the run ends, and leaves nothing behind.
TEST(FatalReport, TheEndOfTheSessionDoesNotWaitForTheBox)
{
    const launch_place place = make_launch_place(L"fatal-session");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring exe = voskar_fixture_path(L"fatal_direct.exe");
    run_options options;
    options.handles = std_handles::none;
    options.timeout_ms = no_box_guard_ms;
    running_process launcher =
        start_process(exe, build_command_line({exe}), temp_env(place.temp), place.root, options);
    process_tree_guard guard{launcher};
    ASSERT_NE(wait_for_box(launcher, L"fatal_direct.exe"), nullptr) << "no message box came";
    const process_result ended = run_process(L"", L"wineboot.exe --end-session");
    EXPECT_EQ(ended.exit_code, 0u) << ended.err;
    // The launcher's session-end window gives the box's process its 5 s and
    // ends it, as it ends any application at the end of a session.
    wait_process(launcher);
    EXPECT_EQ(list_tree(place.temp), std::vector<std::wstring>{});
}

// The session window of process pid, once there; nullptr when the hang
// guard passes first.
HWND wait_for_session_window(DWORD pid)
{
    const ULONGLONG started = GetTickCount64();
    while (GetTickCount64() - started < hang_guard_ms) {
        for (HWND window = FindWindowExW(nullptr, nullptr, L"VoskarOnefileSessionEnd", nullptr); window != nullptr;
             window = FindWindowExW(nullptr, window, L"VoskarOnefileSessionEnd", nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == pid) return window;
        }
        Sleep(50);
    }
    return nullptr;
}

// The extracting instance's own report (its TEMP is a file, so nothing can be
// unpacked): the box shows on its main thread, and the end of the session,
// which its session window hears, ends it with the report's status.
TEST(FatalReport, TheEndOfTheSessionEndsALauncherThatShowsItsOwnBox)
{
    const launch_place place = make_launch_place(L"fatal-own-box");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring not_a_directory = place.root + L"\\not-a-directory";
    write_file_bytes(not_a_directory, "a file");
    const std::wstring exe = voskar_fixture_path(L"session_probe.exe");
    run_options options;
    options.handles = std_handles::none;
    options.timeout_ms = no_box_guard_ms;
    running_process launcher =
        start_process(exe, build_command_line({exe}), temp_env(not_a_directory), place.root, options);
    process_tree_guard guard{launcher};
    HWND box = wait_for_box(launcher, L"session_probe.exe");
    ASSERT_NE(box, nullptr) << "no message box came";
    EXPECT_NE(control_texts(box).find(L"|Error, failed to open '"), std::wstring::npos)
        << to_utf8(control_texts(box));
    ASSERT_NE(wait_for_session_window(launcher.pid), nullptr);
    const process_result ended = run_process(L"", L"wineboot.exe --end-session");
    EXPECT_EQ(ended.exit_code, 0u) << ended.err;
    const process_result r = wait_process(launcher);
    EXPECT_EQ(r.exit_code, 2u);
}

// A console build is meant to report to a console: no box, even started
// without streams and without a console (on purpose, then), and the run ends
// at once.
TEST(FatalReport, AConsoleBuildShowsNoBox)
{
    for (const DWORD creation_flags : {DWORD{0}, DWORD{DETACHED_PROCESS}}) {
        SCOPED_TRACE(creation_flags);
        const launch_place place = make_launch_place(L"fatal-console");
        run_options options;
        options.handles = std_handles::none;
        options.creation_flags = creation_flags;
        options.timeout_ms = no_box_guard_ms;
        const process_result r = run_fixture(L"fatal_direct_console.exe", temp_env(place.temp), options);
        EXPECT_EQ(r.exit_code, 2u) << describe(r);
        EXPECT_EQ(list_tree(place.temp), std::vector<std::wstring>{});
        remove_tree(place.root);
    }
}

}  // namespace
