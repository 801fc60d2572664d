// Console events delivered to a running packed launcher the way the system
// delivers them: a thread started in the process at the console control
// routine, which calls the registered handlers with the event code.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/win/support/console_event.h"
#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/support.h"

namespace {

// Hang guards, not times: generous bounds after which a wait fails with what
// it waited for.
constexpr DWORD nested_end_guard_ms = 120000;
constexpr ULONGLONG extraction_start_guard_ms = 120000;

// Waits for the nested instance to end, at most nested_end_guard_ms; ends it
// and fails when it does not.
DWORD exit_code_of_nested(HANDLE nested)
{
    DWORD code = 0;
    if (WaitForSingleObject(nested, nested_end_guard_ms) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the nested instance did not end within " << nested_end_guard_ms << " ms";
        TerminateProcess(nested, 1);
        WaitForSingleObject(nested, nested_end_guard_ms);
    }
    GetExitCodeProcess(nested, &code);
    return code;
}

struct nested_outcome {
    DWORD exit_code = 0;
    std::wstring extraction_directory;
};

// One console event while the application runs. The application waits for a
// go file: where it is to end within the handler's grace, the test writes the
// file once the event is on its way, so the application ends at once after it
// and never races the grace; otherwise no file comes and the handler ends the
// application when its grace is up.
struct console_case {
    const char* name;
    DWORD event;
    bool ends_when_told;
    DWORD nested_exit_code;
};

constexpr DWORD probe_exit_code = 5;

const console_case console_cases[] = {
    {"break (Ctrl+C), application ends in time", CTRL_C_EVENT, true, probe_exit_code},
    {"close, application ends in time", CTRL_CLOSE_EVENT, true, probe_exit_code},
    // The handler really waits its 5 s here before it terminates the child.
    {"break (Ctrl+Break), application does not end", CTRL_BREAK_EVENT, false, 0},
};

// Starts the probe launcher, delivers the case's event once the application
// runs, writes the go file when the case says so, and returns how the nested
// instance ended.
nested_outcome event_while_child_runs(const launch_place& place, const console_case& c)
{
    nested_outcome outcome;
    const std::wstring exe = voskar_fixture_path(L"e2e_probe.exe");
    const std::wstring go = place.root + L"\\go";
    running_process launcher =
        start_process(exe, build_command_line({exe}),
                      probe_env_for(place, {env_set(L"PROBE_WAIT_FOR", go),
                                            env_set(L"PROBE_EXIT", std::to_wstring(probe_exit_code))}));
    process_tree_guard guard{launcher};
    if (!wait_for_path(place.ready)) {
        ADD_FAILURE() << "the application never reported that it runs";
        return outcome;
    }
    const probe_report report = read_probe_report(place.report);
    outcome.extraction_directory = extraction_directory_of(report);
    HANDLE nested =
        OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, report.pid);
    if (nested == nullptr) {
        ADD_FAILURE() << "cannot open the nested instance (error " << GetLastError() << ")";
        return outcome;
    }
    deliver_console_event(launcher.process, c.event);
    if (c.ends_when_told) write_file_bytes(go, "go");
    wait_process(launcher);
    outcome.exit_code = exit_code_of_nested(nested);
    CloseHandle(nested);
    return outcome;
}

// Runs every case whose application ends when told (or not, by
// ends_when_told) and checks its exit code and that nothing is left.
void run_console_cases(bool ends_when_told, const wchar_t* place_name)
{
    for (const console_case& c : console_cases) {
        if (c.ends_when_told != ends_when_told) continue;
        SCOPED_TRACE(c.name);
        const launch_place place = make_launch_place(place_name);
        const nested_outcome outcome = event_while_child_runs(place, c);
        EXPECT_EQ(outcome.exit_code, c.nested_exit_code);
        EXPECT_FALSE(path_exists(outcome.extraction_directory));
        EXPECT_TRUE(list_tree(place.temp).empty());
        remove_tree(place.root);
    }
}

TEST(ConsoleEvent, ChildThatEndsWithinItsGraceKeepsItsOwnExitCode)
{
    run_console_cases(true, L"console-in-time");
}

TEST(ConsoleEvent, ChildThatDoesNotEndIsTerminatedWithZero)
{
    run_console_cases(false, L"console-terminate");
}

TEST(ConsoleEvent, EventDuringExtractionEndsTheLauncher)
{
    const launch_place place = make_launch_place(L"console-extracting");
    const scratch_place_guard scratch_removal(place.root);
    const std::wstring exe = voskar_fixture_path(L"e2e_many_files.exe");
    running_process launcher = start_process(exe, build_command_line({exe}), probe_env_for(place));
    process_tree_guard guard{launcher};
    // The record loop has begun once the extraction directory exists.
    bool extracting = false;
    bool ended = false;
    const ULONGLONG started = GetTickCount64();
    while (!extracting && !ended && GetTickCount64() - started < extraction_start_guard_ms) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((place.temp + L"\\onefile_*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            extracting = true;
        }
        ended = WaitForSingleObject(launcher.process, 0) == WAIT_OBJECT_0;
    }
    ASSERT_TRUE(extracting) << (ended ? "the launcher ended before its extraction directory was seen"
                                      : "no extraction directory appeared within the hang guard");
    deliver_console_event(launcher.process, CTRL_C_EVENT);
    // The handler deletes while the record loop goes on writing (extraction
    // is not held back), so what is left on disk, and whether the loop
    // finishes and starts the child before the default handling ends the
    // process, depends on timing. What holds: the launcher ends, and the
    // handler's deletion leaves nothing that the main thread's own run
    // could not have left.
    wait_process(launcher);
    for (const std::wstring& entry : list_tree(place.temp)) {
        EXPECT_EQ(entry.rfind(L"onefile_", 0), 0u) << entry;
    }
}

}  // namespace
