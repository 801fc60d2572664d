// The launcher as a whole: packed executables started from here (exit codes,
// both output channels, what stays on disk), and the start-up sequence in
// this process where a system call has to fail.
#include <wchar.h>

#include <windows.h>

#include <algorithm>

#include "launcher/launcher.h"
#include "tests/win/core/core_test_util.h"
#include "tests/win/support/scratch_place_guard.h"

using core_test::captured;

namespace {

const wchar_t parent_variable[] = L"VOSKAR_ONEFILE_PARENT";

struct run_setup {
    std::wstring dir;   // scratch of this test
    std::wstring temp;  // TEMP and TMP of the launcher: its extraction directories land here
};

run_setup make_setup(const std::wstring& name)
{
    run_setup setup{make_test_dir(L"core-" + name), L""};
    setup.temp = setup.dir + L"\\temp";
    make_directories(setup.temp);
    return setup;
}

env_changes launcher_env(const run_setup& setup, env_changes extra = {})
{
    env_changes env = temp_env(setup.temp);
    env.push_back(env_remove(parent_variable));
    env.push_back(env_remove(L"VOSKAR_ONEFILE_DIRECTORY"));
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::wstring upper_case(std::wstring text)
{
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(towupper(c));
    }
    return text;
}

std::wstring short_form(const std::wstring& path)
{
    std::wstring out(32768, L'\0');
    out.resize(GetShortPathNameW(path.c_str(), out.data(), static_cast<DWORD>(out.size())));
    return out;
}

BOOL WINAPI refuse_handler(PHANDLER_ROUTINE, BOOL)
{
    return FALSE;
}

// GetTempPathW for a chosen directory; none at all when it is empty.
std::wstring chosen_temp;

DWORD WINAPI chosen_temp_path(DWORD length, LPWSTR buffer)
{
    if (chosen_temp.empty()) {
        return 0;
    }
    if (chosen_temp.size() + 1 > length) {
        return static_cast<DWORD>(chosen_temp.size() + 1);
    }
    wcscpy(buffer, chosen_temp.c_str());
    return static_cast<DWORD>(chosen_temp.size());
}

}  // namespace

TEST(Launcher, BulkTreeExtractsByteExact)
{
    const run_setup setup = make_setup(L"bulk");
    const scratch_place_guard scratch_removal(setup.dir);
    const process_result r = run_fixture(L"core_bulk.exe", launcher_env(setup), {}, {L"one"});

    // The check runs inside the nested instance, over the directory its
    // parent filled; its value is the launcher's exit status.
    EXPECT_EQ(r.exit_code, 0u) << describe(r);
    EXPECT_EQ(r.out, "verified 1000 files, 93669852 bytes\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(list_tree(setup.temp), std::vector<std::wstring>{}) << "the extraction directory is removed";
}

TEST(Launcher, ExtractingInstancePassesTheNestedRunCodeValueOn)
{
    const run_setup setup = make_setup(L"status");
    const scratch_place_guard scratch_removal(setup.dir);
    const std::wstring exe = voskar_fixture_path(L"core_probe.exe");
    const std::wstring report_path = setup.dir + L"\\report.txt";
    // Stale per-run values: the extracting instance removes them first.
    const env_changes env =
        launcher_env(setup, {env_set(L"PROBE_EXIT", L"3000000000"), env_set(L"PROBE_REPORT", report_path),
                             env_set(L"VOSKAR_ONEFILE_START", L"stale"), env_set(L"VOSKAR_ONEFILE_TIME_US", L"stale"),
                             env_set(L"VOSKAR_ONEFILE_RANDOM", L"stale"),
                             // Only a cache build's own: this build passes it on.
                             env_set(L"VOSKAR_ONEFILE_FALLBACK", L"caller's")});
    running_process launcher = start_process(exe, build_command_line({exe, L"one", L"two words", L""}), env);
    const DWORD launcher_pid = launcher.pid;
    const process_result r = wait_process(launcher);

    EXPECT_EQ(r.exit_code, 3000000000u) << describe(r);
    EXPECT_EQ(r.out + r.err, "");
    const probe_report report = read_probe_report(report_path);
    EXPECT_NE(report.pid, launcher_pid) << "run_code runs in the nested instance";
    EXPECT_EQ(report.argv, (std::vector<std::wstring>{exe, L"one", L"two words", L""}));
    EXPECT_EQ(probe_env(report, parent_variable), std::to_wstring(launcher_pid));
    EXPECT_EQ(probe_env(report, L"VOSKAR_ONEFILE_START"), std::nullopt);
    const std::wstring time_us = probe_env(report, L"VOSKAR_ONEFILE_TIME_US").value_or(L"stale");
    const std::wstring random = probe_env(report, L"VOSKAR_ONEFILE_RANDOM").value_or(L"stale");
    EXPECT_NE(time_us, L"stale");
    EXPECT_NE(random, L"stale");
    EXPECT_EQ(probe_env(report, L"VOSKAR_ONEFILE_FALLBACK"), L"caller's");
    EXPECT_EQ(report.dll_path, full_path(setup.temp) + L"\\onefile_" + std::to_wstring(launcher_pid) + L"_" +
                                   time_us + L"_" + random + L"\\probe.dll");
    EXPECT_EQ(list_tree(setup.temp), std::vector<std::wstring>{});
}

TEST(Launcher, MarkerThatNamesNoSuchParentMakesAnExtractingInstance)
{
    const run_setup setup = make_setup(L"markers");
    const scratch_place_guard scratch_removal(setup.dir);
    const std::wstring exe = voskar_fixture_path(L"core_probe.exe");
    const std::wstring report_path = setup.dir + L"\\report.txt";
    const std::wstring markers[] = {
        L"",
        L"12x",
        L"x",
        L"99999999999",
        L"0",                                    // a number that names no process that can be opened
        std::to_wstring(GetCurrentProcessId()),  // a running process of another executable
    };
    for (const std::wstring& marker : markers) {
        SCOPED_TRACE(to_utf8(L"marker \"" + marker + L"\""));
        DeleteFileW(report_path.c_str());
        running_process launcher =
            start_process(exe, build_command_line({exe}),
                          launcher_env(setup, {env_set(parent_variable, marker), env_set(L"PROBE_EXIT", L"5"),
                                               env_set(L"PROBE_REPORT", report_path)}));
        const DWORD launcher_pid = launcher.pid;
        const process_result r = wait_process(launcher);
        EXPECT_EQ(r.exit_code, 5u) << describe(r);
        const probe_report report = read_probe_report(report_path);
        EXPECT_NE(report.pid, launcher_pid);
        EXPECT_EQ(probe_env(report, parent_variable), std::to_wstring(launcher_pid)) << "the marker is replaced";
    }
    EXPECT_EQ(list_tree(setup.temp), std::vector<std::wstring>{});
}

// The same file however its path is spelt (another file's marker:
// ManyRuns.MarkerOfAnotherRunningProgramMakesAnExtractingInstance).
TEST(Launcher, MarkerOfARunningInstanceCountsOnlyForTheSameFile)
{
    const run_setup setup = make_setup(L"parent");
    const scratch_place_guard scratch_removal(setup.dir);
    const std::wstring exe = voskar_fixture_path(L"core_probe.exe");

    // A running instance whose nested child waits inside run_code.
    const std::wstring ready = setup.dir + L"\\ready", parent_report_path = setup.dir + L"\\parent.txt";
    running_process parent =
        start_process(exe, build_command_line({exe}),
                      launcher_env(setup, {env_set(L"PROBE_SLEEP_MS", L"600000"), env_set(L"PROBE_READY", ready),
                                           env_set(L"PROBE_REPORT", parent_report_path)}));
    const process_tree_guard parent_guard{parent};
    ASSERT_TRUE(wait_for_file(ready, parent));
    const probe_report parent_report = read_probe_report(parent_report_path);

    const std::wstring short_exe = short_form(exe);
    ASSERT_NE(short_exe, L"");
    ASSERT_NE(short_exe, exe) << "the premise: the file has a distinct short form";
    enum class outcome { nested, extracting, limit_stop };
    const struct {
        const char* name;
        std::wstring path;
        std::wstring marker_prefix;
        outcome expected;
        std::wstring marker_suffix = L"";
    } cases[] = {
        {"same path", exe, L"", outcome::nested},
        {"letter case changed", upper_case(exe), L"", outcome::nested},
        {"short form", short_exe, L"", outcome::nested},
        // The role check takes what the decimal conversion takes; the
        // template's PID token then wants digits only.
        {"plus sign before the number", exe, L"+", outcome::limit_stop},
        // Not wholly a number: no marker at all, whatever its digits name.
        {"letter after the number", exe, L"", outcome::extracting, L"x"},
        {"blank after the number", exe, L"", outcome::extracting, L" "},
    };
    const std::wstring report_path = setup.dir + L"\\report.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(report_path.c_str());
        // What an extracting instance hands its child, pointing at the
        // running instance.
        running_process launcher = start_process(
            c.path, build_command_line({c.path}),
            launcher_env(
                setup,
                {env_set(parent_variable, c.marker_prefix + std::to_wstring(parent.pid) + c.marker_suffix),
                 env_set(L"VOSKAR_ONEFILE_TIME_US",
                         probe_env(parent_report, L"VOSKAR_ONEFILE_TIME_US").value_or(L"")),
                 env_set(L"VOSKAR_ONEFILE_RANDOM", probe_env(parent_report, L"VOSKAR_ONEFILE_RANDOM").value_or(L"")),
                 env_set(L"PROBE_EXIT", L"9"), env_set(L"PROBE_REPORT", report_path), env_remove(L"PROBE_SLEEP_MS"),
                 env_remove(L"PROBE_READY")}));
        const DWORD launcher_pid = launcher.pid;
        const process_result r = wait_process(launcher);
        if (c.expected == outcome::limit_stop) {
            EXPECT_EQ(r.exit_code, fast_fail_status) << describe(r);
            EXPECT_EQ(r.out + r.err, "");
            EXPECT_FALSE(path_exists(report_path));
            continue;
        }
        EXPECT_EQ(r.exit_code, 9u) << describe(r);
        const probe_report report = read_probe_report(report_path);
        if (c.expected == outcome::nested) {
            // Nested: runs the DLL its parent extracted, itself, and sets nothing.
            EXPECT_EQ(report.pid, launcher_pid);
            EXPECT_EQ(report.dll_path, parent_report.dll_path);
            EXPECT_EQ(probe_env(report, parent_variable), std::to_wstring(parent.pid));
            EXPECT_EQ(probe_env(report, L"VOSKAR_ONEFILE_DIRECTORY"), std::nullopt);
        } else {
            // Extracting: unpacks afresh and runs the DLL in a child of its own.
            EXPECT_NE(report.pid, launcher_pid);
            EXPECT_NE(report.dll_path, parent_report.dll_path);
            EXPECT_EQ(probe_env(report, parent_variable), std::to_wstring(launcher_pid));
        }
    }
    kill_process_tree(parent);
    wait_process(parent);
}

TEST(Launcher, CraftedPayloads)
{
    const std::string decode_failure = "Error, couldn't decode attached data.\r\n";
    const std::string header_failure = "Error, couldn't find attached data header.\r\n";
    const struct {
        const wchar_t* fixture;
        DWORD status;
        std::string out;
        std::string err;
    } cases[] = {
        {L"core_header_kind.exe", 2, header_failure, ""},
        {L"core_header_magic.exe", 2, header_failure, ""},
        {L"core_short_payload.exe", 2, header_failure, ""},
        {L"core_damaged_stream.exe", 2, decode_failure, ""},
        // a.txt was written before the stream ended: the fatal exit removes it.
        {L"core_truncated_stream.exe", 2, decode_failure, ""},
        // The nested instance finds no DLL and ends; its parent passes 2 on
        // and removes the directory, which holds only the in-use mark.
        {L"core_empty_stream.exe", 2, "", core_test::system_error_line("Error, load DLL.", ERROR_FILE_NOT_FOUND)},
        // A name too long to unpack: first.txt was written before, and the
        // fatal exit removes it too.
        {L"core_long_name.exe", 2, decode_failure, ""},
        {L"core_without_run_code.exe", 2, "Error, DLL entry point not found.\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.fixture));
        const run_setup setup = make_setup(L"crafted");
        const process_result r = run_fixture(c.fixture, launcher_env(setup));
        EXPECT_EQ(r.exit_code, c.status) << describe(r);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(list_tree(setup.temp), std::vector<std::wstring>{});
        remove_tree(setup.dir);
    }
}

TEST(Launcher, RecordNamedLikeTheInUseMarkCannotReplaceIt)
{
    // Only a crafted payload has one (packing refuses the name): it meets
    // the mark held open without write sharing, and the run fails there.
    const run_setup setup = make_setup(L"mark-name");
    const scratch_place_guard scratch_removal(setup.dir);
    const process_result r = run_fixture(L"core_mark_name.exe", launcher_env(setup));
    EXPECT_EQ(r.exit_code, 2u) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error, failed to open '", 0), 0u) << r.err;
    const std::string end = "\\RUNMARK.LCK' for writing.\r\n";
    EXPECT_TRUE(r.err.size() > end.size() && r.err.compare(r.err.size() - end.size(), end.size(), end) == 0) << r.err;
    EXPECT_EQ(list_tree(setup.temp), std::vector<std::wstring>{});
}

TEST(Launcher, FrameMustCheckOutBeforeAChildIsStarted)
{
    const std::string decode_failure = "Error, couldn't decode attached data.\r\n";
    // The payload starts with probe.dll: a child that got started would
    // print its line.
    const env_changes probe = {env_set(L"PROBE_STDOUT", L"child ran")};
    const struct {
        const wchar_t* fixture;
        DWORD status;
        std::string out;
    } cases[] = {
        {L"core_checked_sound.exe", 0, "child ran"},
        // A stored block passes any changed byte through; only the checksum
        // sees it.
        {L"core_checked_stored_flip.exe", 2, decode_failure},
        {L"core_checked_compressed_flip.exe", 2, decode_failure},
        {L"core_checked_checksum_flip.exe", 2, decode_failure},
        {L"core_checked_cut_short.exe", 2, decode_failure},
        {L"core_checked_after_end.exe", 2, decode_failure},
        {L"core_unchecked_after_end.exe", 2, decode_failure},
        {L"core_checked_junk_after_frame.exe", 2, decode_failure},
        {L"core_checked_second_frame.exe", 2, decode_failure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.fixture));
        const run_setup setup = make_setup(L"checked");
        const process_result r = run_fixture(c.fixture, launcher_env(setup, probe));
        EXPECT_EQ(r.exit_code, c.status) << describe(r);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        if (c.status == 0) {
            EXPECT_EQ(list_tree(setup.temp), std::vector<std::wstring>{});
        }
        remove_tree(setup.dir);
    }
}

TEST(Launcher, FailureWithoutStandardHandlesStillEndsWithItsStatus)
{
    const run_setup setup = make_setup(L"nohandles");
    const scratch_place_guard scratch_removal(setup.dir);
    run_options options;
    options.handles = std_handles::none;
    const process_result r = run_fixture(L"core_header_kind.exe", launcher_env(setup), options);
    EXPECT_EQ(r.exit_code, 2u);
}

TEST(Launcher, FailedHandlerRegistrationEndsBeforeAnythingIsWritten)
{
    const std::wstring temp = core_test::shared_dir(L"temp");
    captured result;
    CORE_EXPECT_EXIT_CAPTURED(
        {
            SetEnvironmentVariableW(L"TMP", temp.c_str());
            SetEnvironmentVariableW(L"TEMP", temp.c_str());
            SetEnvironmentVariableW(parent_variable, nullptr);
            system_calls.set_console_ctrl_handler = refuse_handler;
            wchar_t program[] = L"launcher";
            wchar_t* argv[2] = {};
            argv[0] = program;
            run_launcher(1, argv);
        },
        2, result);
    EXPECT_EQ(result.out, "Error, failed to register signal handler.\r\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(list_tree(temp), std::vector<std::wstring>{});
}

TEST(Launcher, ExtractionTemplateThatDoesNotExpandEndsWithTheLimitStop)
{
    // A temporary directory of 4,094 units with its backslash: after it, the
    // 4,096-unit directory buffer has room for "\\o" and nothing more.
    std::wstring long_temp = L"C:";
    while (long_temp.size() + 101 <= 4093) {
        long_temp += L"\\" + std::wstring(100, L't');
    }
    long_temp += L"\\" + std::wstring(4093 - long_temp.size() - 1, L't') + L"\\";
    ASSERT_EQ(long_temp.size(), 4094u);

    const struct {
        const char* name;
        std::wstring temp;
        std::string err;
    } cases[] = {
        // The partial text normalises, so the report quotes the template
        // itself, never what was expanded of it.
        {"no room after the temporary directory", long_temp,
         "Error, couldn't runtime expand spec '{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}'.\r\n"},
        // Nothing expanded: an empty name has no full path, so the report
        // comes before any normalisation.
        {"no temporary directory", L"",
         "Error, couldn't runtime expand spec '{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}'.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chosen_temp = c.temp;
        captured result;
        CORE_EXPECT_EXIT_CAPTURED(
            {
                SetEnvironmentVariableW(parent_variable, nullptr);
                system_calls.get_temp_path = chosen_temp_path;
                wchar_t program[] = L"launcher";
                wchar_t* argv[2] = {};
                argv[0] = program;
                run_launcher(1, argv);
            },
            fast_fail_status, result);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}
