// PuTTY, a windowed program that nobody here wrote (built unmodified from
// Debian's sources by scripts/build-third-party-programs), packed as an
// executable MAIN with its folder: in each case the folder's program and
// the packed executable are started alike, the program's window is found
// by its class and title (FindWindowW, which does not start Wine's
// desktop), closed with WM_CLOSE, and the exit statuses must be the same;
// the packed run leaves nothing in its TEMP. Runs with a display of its own
// (with-display).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/win/support/support.h"
#include "third_party_place.h"

namespace {

constexpr ULONGLONG hang_guard_ms = 120000;

struct window_case {
    const char* title;
    std::vector<std::wstring> arguments;
    const wchar_t* window_class;
    const wchar_t* window_title;
    DWORD exit_code;  // of the folder's run, so that a case tests what it says
};

const window_case window_cases[] = {
    {"configuration box", {}, L"PuTTYConfigBox", L"PuTTY Configuration", 0},
    {"command line error box", {L"-no-such-option"}, L"#32770", L"PuTTY Command Line Error", 1},
};

// Windows come only once Wine's desktop process has the display, and the
// first window made starts it, holding the pipes of whoever made it: this
// process makes that first window itself and polls until it can.
bool display_ready()
{
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"ThirdPartyWindowTestProbe";
    RegisterClassW(&window_class);
    for (int i = 0; i < 600; ++i) {
        HWND window = CreateWindowExW(0, L"ThirdPartyWindowTestProbe", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                      nullptr, window_class.hInstance, nullptr);
        if (window != nullptr) {
            DestroyWindow(window);
            return true;
        }
        Sleep(100);
    }
    return false;
}

struct window_run {
    process_result result;
    bool window_found = false;
    bool window_of_the_started_process = false;  // or of a process it started
};

// Starts exe with the case's arguments, waits for the window (a hang guard,
// not a time), closes it and waits for the end of the run.
window_run run_and_close(const std::wstring& exe, const window_case& c, const std::wstring& name)
{
    const std::wstring temp = make_test_dir(name + L"-temp");
    std::vector<std::wstring> line = {exe};
    line.insert(line.end(), c.arguments.begin(), c.arguments.end());
    running_process started = start_process(exe, build_command_line(line), temp_env(temp));
    process_tree_guard guard{started};
    window_run run;
    HWND window = nullptr;
    const ULONGLONG since = GetTickCount64();
    while ((window = FindWindowW(c.window_class, c.window_title)) == nullptr &&
           WaitForSingleObject(started.process, 50) == WAIT_TIMEOUT && GetTickCount64() - since < hang_guard_ms) { }
    if (window != nullptr) {
        run.window_found = true;
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        run.window_of_the_started_process = owner == started.pid;
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        kill_process_tree(started);
    }
    run.result = wait_process(started);
    EXPECT_TRUE(list_tree(temp).empty()) << to_utf8(name) << ": the run left files in its TEMP";
    return run;
}

void PrintTo(const window_case& c, std::ostream* os)
{
    *os << c.title;
}

class ThirdPartyWindow : public testing::TestWithParam<window_case> {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(display_ready()) << "no window could be made on the display";
    }
};

TEST_P(ThirdPartyWindow, PackedShowsItsWindowAndEndsAsItsFolderDoes)
{
    const window_case& c = GetParam();
    const window_run folder =
        run_and_close(std::wstring(VOSKAR_THIRD_PARTY_DIR) + L"\\putty\\putty.exe", c, L"third-party-window-folder");
    ASSERT_TRUE(folder.window_found);
    ASSERT_TRUE(folder.window_of_the_started_process);
    ASSERT_EQ(folder.result.exit_code, c.exit_code) << describe(folder.result);

    const window_run packed =
        run_and_close(voskar_fixture_path(L"windows_putty.exe"), c, L"third-party-window-packed");
    EXPECT_TRUE(packed.window_found);
    // The unpacked program shows it, as the launcher's child.
    EXPECT_FALSE(packed.window_of_the_started_process);
    EXPECT_EQ(packed.result.exit_code, folder.result.exit_code) << describe(packed.result);
    EXPECT_EQ(packed.result.out, folder.result.out);
    EXPECT_EQ(packed.result.err, folder.result.err);
}

INSTANTIATE_TEST_SUITE_P(Putty, ThirdPartyWindow, testing::ValuesIn(window_cases),
                         [](const testing::TestParamInfo<window_case>& info) {
                             std::string name;
                             for (const char* p = info.param.title; *p; ++p)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

}  // namespace
