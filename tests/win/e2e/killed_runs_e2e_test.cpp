// Launchers and applications ended by TerminateProcess at steps of a run.
// The test waits for the file-system state that marks the step and kills at
// once (holding the threads first is no help under Wine: a suspension takes
// effect later); a start that passed the step is tried again. The next
// start must run correctly and sweep what the dead run left, without
// touching a live run's directory.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <functional>
#include <string>

#include "tests/win/e2e/e2e.h"

using namespace e2e;

namespace {

using state_test = std::function<bool()>;

// Waits until reached() holds and kills the process at once (exit code 9);
// false when the process ended first. Looks as fast as it can: the steps
// can be short.
bool kill_when(running_process& process, const state_test& reached)
{
    const ULONGLONG started = GetTickCount64();
    for (;;) {
        if (WaitForSingleObject(process.process, 0) == WAIT_OBJECT_0) return false;
        if (reached()) break;
        if (GetTickCount64() - started > 120000) return false;
    }
    const bool killed = TerminateProcess(process.process, 9) != FALSE;
    wait_process(process);
    return killed;
}

uint64_t file_size_or_zero(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// The first entry of dir matching pattern, as a full path; empty when none.
std::wstring first_match(const std::wstring& dir, const std::wstring& pattern)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\" + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return L"";
    FindClose(search);
    return dir + L"\\" + found.cFileName;
}

const uint64_t noise_size = 3u << 20;  // noise.bin of the large fixtures

// Starts a process until one is killed at the step: a start that passes it
// between two looks is waited for, cleared away (reset) and the next one
// tried. What the kill left is at the step or a little past it; still_there
// tells whether it is still worth the look (and the next start's).
bool start_killed_at(running_process& process, const std::function<running_process()>& start,
                     const state_test& reached, const state_test& still_there, const std::function<void()>& reset)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        process = start();
        const bool killed = kill_when(process, reached);
        if (killed && still_there()) return true;
        if (!killed) {
            kill_process_tree(process);
            wait_process(process);
        }
        reset();
    }
    return false;
}

}  // namespace

// Per-run builds: the launcher killed while it unpacks, while it deletes the
// directory after the run, or with the directory made and no mark in it yet
// (the state such a kill leaves, made by removing what a later kill left).
// The next start runs, sweeps the dead run's directory and keeps a live
// run's.
TEST(KilledRuns, APerRunDirectoryLeftByAKilledLauncherGoesWithTheNextRunAndALiveRunsStays)
{
    struct kill_case {
        const char* step;
        const wchar_t* fixture;
        // The step, given the temp directory and the dead run's directory.
        std::function<bool(const std::wstring& directory, const launch_place& p)> reached;
        bool empty_it;  // left as a directory without its mark or files
    };
    const kill_case cases[] = {
        {"early in the unpacking, the mark made", L"e2e_large.exe",
         [](const std::wstring& d, const launch_place&) { return !d.empty() && path_exists(d + L"\\runmark.lck"); },
         false},
        {"midway through the large record", L"e2e_large.exe",
         [](const std::wstring& d, const launch_place&) {
             const uint64_t size = d.empty() ? 0 : file_size_or_zero(d + L"\\noise.bin");
             return size > 0 && size < noise_size;
         },
         false},
        {"before the mark", L"e2e_large.exe",
         [](const std::wstring& d, const launch_place&) { return !d.empty() && path_exists(d + L"\\runmark.lck"); },
         true},
        {"during the deletion after the run", L"e2e_many_files.exe",
         [](const std::wstring& d, const launch_place& p) {
             return path_exists(p.ready) && !d.empty() && !path_exists(d + L"\\probe.dll");
         },
         false},
    };
    for (const kill_case& c : cases) {
        SCOPED_TRACE(c.step);
        const launch_place p = make_launch_place(L"killed-run");
        const std::wstring exe = voskar_fixture_path(c.fixture);
        running_process launcher;
        std::wstring directory;
        ASSERT_TRUE(start_killed_at(
            launcher, [&] { return start_process(exe, build_command_line({exe}), launch_env(p)); },
            [&] {
                if (directory.empty()) directory = first_match(p.temp, L"onefile_*");
                return c.reached(directory, p);
            },
            [&] { return is_directory(directory); },
            [&] {
                directory.clear();
                DeleteFileW(p.ready.c_str());
                DeleteFileW(p.report.c_str());
            }))
            << "no launcher was killed at the step";
        ASSERT_TRUE(is_directory(directory));
        if (c.empty_it) {
            remove_tree(directory);
            make_directories(directory);
        }
        if (path_exists(p.ready)) DeleteFileW(p.ready.c_str());
        if (path_exists(p.report)) DeleteFileW(p.report.c_str());

        // A live run in the same place, whose directory the next start keeps.
        sleeping_run live = start_sleeping(p, L"e2e_probe.exe", L"120000");
        process_tree_guard live_guard{live.launcher};
        const process_result next = run_process(voskar_fixture_path(L"e2e_probe.exe"),
                                                build_command_line({voskar_fixture_path(L"e2e_probe.exe")}),
                                                launch_env(p, {env_set(L"PROBE_EXIT", L"5")}));
        EXPECT_EQ(next.exit_code, 5u) << describe(next);
        EXPECT_FALSE(path_exists(directory)) << "the dead run's directory stays";
        EXPECT_TRUE(path_exists(live.extraction_directory + L"\\probe.dll")) << "the live run's files went";
        kill_process_tree(live.launcher);
        wait_process(live.launcher);
        CloseHandle(live.nested);
        remove_tree(p.root);
    }
}

// The application ended from outside: its status is the run's, and the
// directory goes, for a main DLL's nested instance and a main program.
TEST(KilledRuns, AKilledApplicationsStatusPassesAndItsDirectoryGoes)
{
    for (const wchar_t* fixture : {L"e2e_probe.exe", L"e2e_program.exe"}) {
        SCOPED_TRACE(to_utf8(fixture));
        const launch_place p = make_launch_place(L"killed-application");
        const std::wstring exe = voskar_fixture_path(fixture);
        running_process launcher = start_process(exe, build_command_line({exe}),
                                                 launch_env(p, {env_set(L"PROBE_WAIT_FOR", p.root + L"\\never")}));
        process_tree_guard guard{launcher};
        ASSERT_TRUE(wait_for_file(p.ready, launcher));
        const probe_report report = read_probe_report(p.report);
        HANDLE application = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, report.pid);
        ASSERT_NE(application, nullptr);
        ASSERT_TRUE(TerminateProcess(application, 0xC000013A));
        CloseHandle(application);
        const process_result r = wait_process(launcher);
        EXPECT_EQ(r.exit_code, 0xC000013Au) << describe(r);
        EXPECT_TRUE(list_tree(p.temp).empty());
        remove_tree(p.root);
    }
}

namespace {

std::wstring cache_root(const launch_place& p)
{
    return p.temp + L"\\cache\\cacheprobe";
}

// The one directory below the cache's root whose name is 32 digits alone.
std::wstring complete_copy(const launch_place& p)
{
    for (const std::wstring& entry : list_tree(cache_root(p))) {
        if (entry.size() == 33 && entry.back() == L'\\') return cache_root(p) + L"\\" + entry.substr(0, 32);
    }
    return L"";
}

std::vector<std::wstring> complete_large_tree(const std::wstring& identity)
{
    return {identity + L"\\", identity + L"\\cachetag.dat", identity + L"\\noise.bin", identity + L"\\probe.dll",
            identity + L"\\runmark.lck"};
}

}  // namespace

// A cache build's start killed during a repair of its damaged large file:
// the next start never runs from the half-written file, repairs the copy
// and leaves nothing of the killed start in it.
TEST(KilledRuns, ACacheRepairKilledMidwayIsHealedByTheNextStartAndLeavesNothing)
{
    const launch_place p = make_launch_place(L"killed-repair");
    const std::wstring exe = voskar_fixture_path(L"e2e_cache_large.exe");
    const process_result first = run_process(exe, build_command_line({exe}), launch_env(p));
    ASSERT_EQ(first.exit_code, 0u) << describe(first);
    const std::wstring copy = complete_copy(p);
    ASSERT_FALSE(copy.empty());
    const std::wstring identity = copy.substr(copy.rfind(L'\\') + 1);
    const std::string sound = read_file_bytes(copy + L"\\noise.bin");
    // Damaged: a shorter file of other bytes.
    write_file_bytes(copy + L"\\noise.bin", "damaged");
    DeleteFileW(p.ready.c_str());
    DeleteFileW(p.report.c_str());

    running_process repair;
    ASSERT_TRUE(start_killed_at(
        repair, [&] { return start_process(exe, build_command_line({exe}), launch_env(p)); },
        [&] {
            const std::wstring work = first_match(copy, L"noise.bin.{*}");
            return !work.empty() && file_size_or_zero(work) > 0 && file_size_or_zero(work) < noise_size;
        },
        [&] { return !path_exists(p.ready); },
        [&] {
            write_file_bytes(copy + L"\\noise.bin", "damaged");
            DeleteFileW(p.ready.c_str());
            DeleteFileW(p.report.c_str());
        }))
        << "the repair was not caught while it wrote";
    // The record's own name holds the damaged file or the whole one, never
    // a part of the repair.
    const std::string left = read_file_bytes(copy + L"\\noise.bin");
    EXPECT_TRUE(left == "damaged" || left == sound) << "a half-written file took the record's place";

    const process_result next = run_process(exe, build_command_line({exe}), launch_env(p));
    EXPECT_EQ(next.exit_code, 0u) << describe(next);
    EXPECT_EQ(extraction_directory_of(read_probe_report(p.report)), copy);
    EXPECT_TRUE(read_file_bytes(copy + L"\\noise.bin") == sound) << "the repair did not make the record whole";
    EXPECT_EQ(list_tree(cache_root(p)), complete_large_tree(identity));
    remove_tree(p.root);
}

// A first start of a cache build killed after its copy is filled: before
// its stamp, or stamped and not yet renamed into place. Nothing under the
// cache's name is half made; the next start makes the copy and sweeps the
// killed start's sibling.
TEST(KilledRuns, AFirstCacheStartKilledBeforeItsCopyIsInPlaceLeavesASiblingTheNextStartSweeps)
{
    struct kill_case {
        const char* step;
        bool stamped;
    };
    for (const kill_case c :
         {kill_case{"all records written, no stamp", false}, kill_case{"stamped, before the rename", true}}) {
        SCOPED_TRACE(c.step);
        const launch_place p = make_launch_place(L"killed-first-start");
        const std::wstring exe = voskar_fixture_path(L"e2e_cache_large.exe");
        running_process first;
        std::wstring sibling;
        ASSERT_TRUE(start_killed_at(
            first, [&] { return start_process(exe, build_command_line({exe}), launch_env(p)); },
            [&] {
                if (sibling.empty()) sibling = first_match(cache_root(p), L"*.{*}");
                if (sibling.empty()) return false;
                const bool filled = file_size_or_zero(sibling + L"\\noise.bin") == noise_size &&
                                    path_exists(sibling + L"\\probe.dll");
                return filled && path_exists(sibling + L"\\cachetag.dat") == c.stamped;
            },
            [&] { return is_directory(sibling); },
            [&] {
                sibling.clear();
                remove_tree(cache_root(p));
            }))
            << "no first start was caught at the step";
        EXPECT_TRUE(complete_copy(p).empty()) << "a copy is in place after the kill";

        const process_result next = run_process(exe, build_command_line({exe}), launch_env(p));
        EXPECT_EQ(next.exit_code, 0u) << describe(next);
        const std::wstring copy = complete_copy(p);
        ASSERT_FALSE(copy.empty());
        EXPECT_EQ(list_tree(cache_root(p)), complete_large_tree(copy.substr(copy.rfind(L'\\') + 1)));
        remove_tree(p.root);
    }
}

// A start killed while it removed an old version leaves that version's
// directory under its retired name, part deleted (here: its main DLL gone
// and its mark with it, as such a kill leaves it). The next start that
// unpacks removes it and runs from its own copy.
TEST(KilledRuns, AnOldVersionPartRemovedByAKilledStartGoesWithTheNextUnpackingStart)
{
    const launch_place p = make_launch_place(L"killed-retire");
    const std::wstring old_exe = voskar_fixture_path(L"e2e_cache.exe");
    const process_result old_run = run_process(old_exe, build_command_line({old_exe}), launch_env(p));
    ASSERT_EQ(old_run.exit_code, 0u) << describe(old_run);
    const std::wstring old_copy = complete_copy(p);
    ASSERT_FALSE(old_copy.empty());
    const std::wstring retired = old_copy + L".{old}";
    ASSERT_TRUE(MoveFileW(old_copy.c_str(), retired.c_str()));
    ASSERT_TRUE(DeleteFileW((retired + L"\\probe.dll").c_str()));
    ASSERT_TRUE(DeleteFileW((retired + L"\\runmark.lck").c_str()));
    DeleteFileW(p.ready.c_str());
    DeleteFileW(p.report.c_str());

    const std::wstring exe = voskar_fixture_path(L"e2e_cache_rebuilt.exe");
    const process_result next = run_process(exe, build_command_line({exe}), launch_env(p));
    EXPECT_EQ(next.exit_code, 0u) << describe(next);
    EXPECT_FALSE(path_exists(retired)) << "the part-removed old version stays";
    const std::wstring copy = complete_copy(p);
    EXPECT_EQ(extraction_directory_of(read_probe_report(p.report)), copy);
    remove_tree(p.root);
}

// What a start killed while it repaired a file or wrote the stamp leaves
// beside it goes with the next repair and stamp, when the start that made
// it has ended; a live start's work file stays, as does a name of another
// form.
TEST(KilledRuns, WorkFilesOfEndedStartsGoWithTheNextRepairAndStampAndALiveStartsStay)
{
    const launch_place p = make_launch_place(L"killed-work-files");
    const std::wstring exe = voskar_fixture_path(L"e2e_cache.exe");
    const process_result first = run_process(exe, build_command_line({exe}), launch_env(p));
    ASSERT_EQ(first.exit_code, 0u) << describe(first);
    const std::wstring copy = complete_copy(p);
    ASSERT_FALSE(copy.empty());
    DeleteFileW(p.ready.c_str());
    DeleteFileW(p.report.c_str());

    // No process has an id this large.
    const std::wstring ended = L"4294967280";
    const std::wstring live = std::to_wstring(GetCurrentProcessId());
    const struct {
        std::wstring suffix;
        bool goes;
    } cases[] = {
        {L".{" + ended + L"_AbCdEfGhIjK}", true},
        {L".{" + ended + L"}", true},
        {L".{" + live + L"_AbCdEfGhIjK}", false},
        {L".{" + ended + L"_short}", false},
    };
    for (const wchar_t* beside : {L"canary.txt", L"cachetag.dat"}) {
        for (const auto& c : cases) write_file_bytes(copy + L"\\" + beside + c.suffix, "left by a start");
    }
    write_file_bytes(copy + L"\\canary.txt", "damaged");

    const process_result next = run_process(exe, build_command_line({exe}), launch_env(p));
    EXPECT_EQ(next.exit_code, 0u) << describe(next);
    EXPECT_EQ(extraction_directory_of(read_probe_report(p.report)), copy);
    EXPECT_NE(read_file_bytes(copy + L"\\canary.txt"), "damaged");
    for (const wchar_t* beside : {L"canary.txt", L"cachetag.dat"}) {
        for (const auto& c : cases) {
            const std::wstring path = copy + L"\\" + beside + c.suffix;
            EXPECT_EQ(path_exists(path), !c.goes) << to_utf8(path);
        }
    }
    remove_tree(p.root);
}

// A cache build with --end-app-with-launcher whose launcher is killed while
// its application runs: the application goes with it, and the next start
// runs from the same copy and passes its status.
TEST(KilledRuns, AKilledCacheLauncherTakesItsApplicationAndTheNextStartRunsFromTheCopy)
{
    const launch_place p = make_launch_place(L"killed-cache-job");
    const std::wstring exe = voskar_fixture_path(L"e2e_cache_job.exe");
    running_process launcher = start_process(exe, build_command_line({exe}),
                                             launch_env(p, {env_set(L"PROBE_WAIT_FOR", p.root + L"\\never")}));
    process_tree_guard guard{launcher};
    ASSERT_TRUE(wait_for_file(p.ready, launcher));
    const probe_report report = read_probe_report(p.report);
    const std::wstring copy = extraction_directory_of(report);
    ASSERT_NE(report.pid, launcher.pid) << "the application runs in the launcher's own process";
    HANDLE application = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, report.pid);
    ASSERT_NE(application, nullptr);
    ASSERT_TRUE(TerminateProcess(launcher.process, 9));
    const bool ended = WaitForSingleObject(application, 60000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "the application outlived its killed launcher";
    if (!ended) TerminateProcess(application, 1);
    CloseHandle(application);
    wait_process(launcher);
    DeleteFileW(p.ready.c_str());
    DeleteFileW(p.report.c_str());

    const process_result next =
        run_process(exe, build_command_line({exe}), launch_env(p, {env_set(L"PROBE_EXIT", L"6")}));
    EXPECT_EQ(next.exit_code, 6u) << describe(next);
    EXPECT_EQ(extraction_directory_of(read_probe_report(p.report)), copy);
    remove_tree(p.root);
}
