// Cache builds end to end: a first start fills the cache directory, later
// starts run from it in one process and write nothing, damage is repaired,
// simultaneous first starts leave one directory, a new build retires the old
// one once no run holds it, and a cache that cannot be used gives way to a
// per-run directory. Every cache lies below the launch's own TEMP.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "e2e_cache_link.h"
#include "e2e_cache_work_links.h"
#include "tests/win/e2e/e2e.h"
#include "tests/win/support/scratch_place_guard.h"

using namespace e2e;

namespace {

std::wstring cache_root(const launch_place& p)
{
    return p.temp + L"\\cache\\cacheprobe";
}

struct cache_run {
    process_result result;
    probe_report report;
    DWORD launcher_pid;
};

cache_run run_cache(const wchar_t* fixture, const launch_place& p, env_changes more = {})
{
    const std::wstring exe = voskar_fixture_path(fixture);
    running_process launcher =
        start_process(exe, build_command_line({exe, L"one", L"two three"}), launch_env(p, more));
    const DWORD pid = launcher.pid;
    cache_run run{wait_process(launcher), {}, pid};
    run.report = read_probe_report(p.report);
    return run;
}

// Last-write time and size of every file below dir, by relative name.
std::map<std::wstring, std::pair<uint64_t, uint64_t>> file_times(const std::wstring& dir)
{
    std::map<std::wstring, std::pair<uint64_t, uint64_t>> times;
    for (const std::wstring& entry : list_tree(dir)) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW((dir + L"\\" + entry).c_str(), GetFileExInfoStandard, &data)) continue;
        const uint64_t write =
            static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
        const uint64_t size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        times[entry] = {write, size};
    }
    return times;
}

std::wstring identity_name(const std::wstring& directory)
{
    return directory.substr(directory.find_last_of(L'\\') + 1);
}

bool is_identity(const std::wstring& name)
{
    return name.size() == 32 && name.find_first_not_of(L"0123456789abcdef") == std::wstring::npos;
}

// What a complete cache directory of e2e_cache holds.
std::vector<std::wstring> complete_tree(const std::wstring& identity)
{
    return {identity + L"\\", identity + L"\\cachetag.dat", identity + L"\\canary.txt", identity + L"\\probe.dll",
            identity + L"\\runmark.lck"};
}

// Rewrites path in place with other bytes of the same size, or replaces it
// by another file of that size through a rename, and puts its old times back.
void change_keeping_size_and_time(const std::wstring& path, bool replace)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME created, accessed, written;
    ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
    CloseHandle(file);
    std::string bytes = read_file_bytes(path);
    for (char& c : bytes) c = static_cast<char>(c ^ 0x5a);
    const std::wstring target = replace ? path + L".new" : path;
    file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, replace ? CREATE_NEW : OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr));
    ASSERT_TRUE(SetFileTime(file, &created, &accessed, &written));
    CloseHandle(file);
    if (replace) ASSERT_TRUE(MoveFileExW(target.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
}

// Whether anything's name matches pattern (a FindFirstFileW pattern).
bool name_matches(const std::wstring& pattern)
{
    WIN32_FIND_DATAW entry;
    HANDLE found = FindFirstFileW(pattern.c_str(), &entry);
    if (found == INVALID_HANDLE_VALUE) return false;
    FindClose(found);
    return true;
}

}  // namespace

TEST(Cache, LaterStartsRunFromTheFirstStartsDirectoryInOneProcessAndWriteNothing)
{
    const launch_place p = make_launch_place(L"e2e-cache-reuse");
    const scratch_place_guard scratch_removal(p.root);
    const cache_run first = run_cache(L"e2e_cache.exe", p, {env_set(L"PROBE_EXIT", L"0xC0000005")});
    ASSERT_EQ(first.result.exit_code, 0xC0000005u) << describe(first.result);
    const std::wstring directory = extraction_directory_of(first.report);
    const std::wstring identity = identity_name(directory);
    EXPECT_EQ(directory, cache_root(p) + L"\\" + identity);
    EXPECT_TRUE(is_identity(identity)) << to_utf8(identity);
    EXPECT_EQ(list_tree(cache_root(p)), complete_tree(identity));
    const auto times = file_times(cache_root(p));

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const cache_run later = run_cache(L"e2e_cache.exe", p);
        EXPECT_EQ(later.result.exit_code, 0u) << describe(later.result);
        EXPECT_EQ(extraction_directory_of(later.report), directory);
        // One process: the application ran in the launcher itself, with
        // what the nested instance gives it.
        EXPECT_EQ(later.report.pid, later.launcher_pid);
        ASSERT_EQ(later.report.argv.size(), 3u);
        EXPECT_EQ(later.report.argv[0], voskar_fixture_path(L"e2e_cache.exe"));
        EXPECT_EQ(later.report.argv[2], L"two three");
        EXPECT_EQ(probe_env(later.report, L"VOSKAR_ORIGINAL_ARGV0"), voskar_fixture_path(L"e2e_cache.exe"));
        EXPECT_TRUE(probe_env(later.report, L"VOSKAR_ONEFILE_DIRECTORY").has_value());
        EXPECT_EQ(file_times(cache_root(p)), times) << "a later start wrote into the cache";
        EXPECT_EQ(list_tree(cache_root(p)), complete_tree(identity));
    }
    // With the job the application runs in a second process, from the same
    // directory.
    const cache_run job = run_cache(L"e2e_cache_job.exe", p);
    EXPECT_EQ(job.result.exit_code, 0u) << describe(job.result);
    EXPECT_EQ(extraction_directory_of(job.report), directory);
    EXPECT_NE(job.report.pid, job.launcher_pid);
    EXPECT_EQ(job.report.argv[0], voskar_fixture_path(L"e2e_cache_job.exe"));
    EXPECT_EQ(file_times(cache_root(p)), times);
}

TEST(Cache, ACachedStartSplitsTheCommandLineAsTheNestedInstanceDoes)
{
    // Doubled quotes inside quotes: the runtime's split and the launcher's
    // own (the one a nested instance gets back) differ there, so a start in
    // one process must not take the runtime's vector.
    const wchar_t* const tails[] = {L"\"a\"\"b\" c", L"\"a\"\"\"b\" c", L"x \"\" \"y\"\"z\" w"};
    const launch_place p = make_launch_place(L"e2e-cache-split");
    const scratch_place_guard scratch_removal(p.root);
    for (const wchar_t* tail : tails) {
        SCOPED_TRACE(to_utf8(tail));
        std::vector<std::wstring> seen[2];
        const wchar_t* const fixtures[] = {L"e2e_probe.exe", L"e2e_cache.exe"};
        for (int i = 0; i < 2; ++i) {
            const std::wstring exe = voskar_fixture_path(fixtures[i]);
            const process_result r = run_process(exe, L"\"" + exe + L"\" " + tail, launch_env(p));
            ASSERT_EQ(r.exit_code, 0u) << describe(r);
            seen[i] = read_probe_report(p.report).argv;
            ASSERT_FALSE(seen[i].empty());
            seen[i].erase(seen[i].begin());
        }
        EXPECT_EQ(seen[1], seen[0]);
    }
}

TEST(Cache, SixteenSimultaneousFirstStartsAllRunAndLeaveOneCompleteDirectory)
{
    constexpr int starts = 16;
    const launch_place p = make_launch_place(L"e2e-cache-race");
    const scratch_place_guard scratch_removal(p.root);
    const std::wstring exe = voskar_fixture_path(L"e2e_cache.exe");
    std::vector<running_process> launchers;
    std::vector<std::wstring> reports;
    // Each application waits for the go file: while all of them run, no
    // start has ended, so nothing any of them left can have been swept yet.
    const std::wstring go = p.root + L"\\go";
    for (int i = 0; i < starts; ++i) {
        reports.push_back(p.root + L"\\report-" + std::to_wstring(i) + L".txt");
        launchers.push_back(start_process(
            exe, build_command_line({exe}),
            launch_env(p, {env_set(L"PROBE_REPORT", reports.back()),
                           env_set(L"PROBE_READY", reports.back() + L".ready"), env_set(L"PROBE_WAIT_FOR", go)})));
    }
    std::set<std::wstring> directories;
    for (int i = 0; i < starts; ++i) {
        ASSERT_TRUE(wait_for_file(reports[i] + L".ready", launchers[i])) << i;
        directories.insert(extraction_directory_of(read_probe_report(reports[i])));
    }
    ASSERT_EQ(directories.size(), 1u);
    const std::wstring identity = identity_name(*directories.begin());
    EXPECT_EQ(list_tree(cache_root(p)), complete_tree(identity)) << "while all sixteen run";
    write_file_bytes(go, "");
    for (int i = 0; i < starts; ++i) {
        const process_result r = wait_process(launchers[i]);
        EXPECT_EQ(r.exit_code, 0u) << i << " " << describe(r);
    }
    EXPECT_EQ(list_tree(cache_root(p)), complete_tree(identity));
}

TEST(Cache, DamageIsRepairedAndTheApplicationRunsOnTheRightContents)
{
    const struct {
        const char* name;
        void (*damage)(const std::wstring& directory);
    } cases[] = {
        {"a removed file", [](const std::wstring& d) { DeleteFileW((d + L"\\canary.txt").c_str()); }},
        {"a truncated main DLL",
         [](const std::wstring& d) {
             const std::string bytes = read_file_bytes(d + L"\\probe.dll");
             write_file_bytes(d + L"\\probe.dll", bytes.substr(0, bytes.size() / 2));
         }},
        {"an emptied directory",
         [](const std::wstring& d) {
             for (const std::wstring& entry : list_tree(d)) DeleteFileW((d + L"\\" + entry).c_str());
         }},
        {"a stamp of another payload",
         [](const std::wstring& d) {
             std::string stamp = read_file_bytes(d + L"\\cachetag.dat");
             stamp[16] = stamp[16] == '0' ? '1' : '0';  // the first digit of the identity
             write_file_bytes(d + L"\\cachetag.dat", stamp);
         }},
        {"a file rewritten in place, its size and time put back",
         [](const std::wstring& d) { change_keeping_size_and_time(d + L"\\canary.txt", false); }},
        {"the main DLL replaced by a file of its size and time",
         [](const std::wstring& d) { change_keeping_size_and_time(d + L"\\probe.dll", true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const launch_place p = make_launch_place(L"e2e-cache-repair");
        const cache_run first = run_cache(L"e2e_cache.exe", p);
        ASSERT_EQ(first.result.exit_code, 0u) << describe(first.result);
        const std::wstring directory = extraction_directory_of(first.report);
        const std::string dll = read_file_bytes(directory + L"\\probe.dll");
        const std::string canary = read_file_bytes(directory + L"\\canary.txt");
        // Magic, format, record count and payload identity.
        const std::string stamp_head = read_file_bytes(directory + L"\\cachetag.dat").substr(0, 48);

        c.damage(directory);
        const cache_run repaired = run_cache(L"e2e_cache.exe", p);
        EXPECT_EQ(file_text_or_missing(directory + L"\\cachetag.dat").substr(0, 48), stamp_head)
            << "the stamp was not renewed";
        EXPECT_EQ(repaired.result.exit_code, 0u) << describe(repaired.result);
        EXPECT_EQ(extraction_directory_of(repaired.report), directory);
        EXPECT_EQ(file_text_or_missing(directory + L"\\probe.dll"), dll);
        EXPECT_EQ(file_text_or_missing(directory + L"\\canary.txt"), canary);
        EXPECT_EQ(list_tree(cache_root(p)), complete_tree(identity_name(directory)));
        // The stamp is renewed: the next start finds nothing to do.
        const auto times = file_times(cache_root(p));
        const cache_run after = run_cache(L"e2e_cache.exe", p);
        EXPECT_EQ(after.result.exit_code, 0u) << describe(after.result);
        EXPECT_EQ(file_times(cache_root(p)), times);
        remove_tree(p.root);
    }
}

// The check shares a cache of many directories among several listers: a
// later start of the whole copy still reads and writes nothing, and damage in
// directories any lister may take (the first, one in between, the last) is
// all found and repaired in one start.
TEST(Cache, DamageAcrossManyDirectoriesIsAllFoundAndRepaired)
{
    const launch_place p = make_launch_place(L"e2e-cache-many");
    const scratch_place_guard scratch_removal(p.root);
    const cache_run first = run_cache(L"e2e_cache_many_directories.exe", p);
    ASSERT_EQ(first.result.exit_code, 0u) << describe(first.result);
    const std::wstring directory = extraction_directory_of(first.report);
    const std::vector<std::wstring> tree = list_tree(cache_root(p));
    std::map<std::wstring, std::string> contents;
    for (const std::wstring& entry : list_tree(directory)) {
        // The stamp is renewed by a repair; the run mark is the runs' own.
        if (entry.back() != L'\\' && entry != L"runmark.lck" && entry != L"cachetag.dat")
            contents[entry] = read_file_bytes(directory + L"\\" + entry);
    }
    ASSERT_EQ(contents.count(L"d49\\f49.txt"), 1u);

    const auto times = file_times(cache_root(p));
    const cache_run later = run_cache(L"e2e_cache_many_directories.exe", p);
    EXPECT_EQ(later.result.exit_code, 0u) << describe(later.result);
    EXPECT_EQ(file_times(cache_root(p)), times);

    DeleteFileW((directory + L"\\d10\\f10.txt").c_str());
    const std::string middle = read_file_bytes(directory + L"\\d31\\f31.txt");
    write_file_bytes(directory + L"\\d31\\f31.txt", middle.substr(0, middle.size() / 2));
    change_keeping_size_and_time(directory + L"\\d42\\f42.txt", false);
    DeleteFileW((directory + L"\\d49\\f49.txt").c_str());
    const cache_run repaired = run_cache(L"e2e_cache_many_directories.exe", p);
    EXPECT_EQ(repaired.result.exit_code, 0u) << describe(repaired.result);
    EXPECT_EQ(list_tree(cache_root(p)), tree);
    for (const auto& [name, bytes] : contents) {
        EXPECT_EQ(file_text_or_missing(directory + L"\\" + name), bytes) << std::string(name.begin(), name.end());
    }
}

TEST(Cache, ANewBuildRunsOnItsOwnFilesAndTheOldDirectoryGoesOnceThreeNewerAreUnpackedAndNoRunHoldsIt)
{
    const launch_place p = make_launch_place(L"e2e-cache-versions");
    const scratch_place_guard scratch_removal(p.root);
    // The old version's application keeps running until the go file.
    const std::wstring go = p.root + L"\\go";
    const std::wstring old_exe = voskar_fixture_path(L"e2e_cache.exe");
    running_process old_run =
        start_process(old_exe, build_command_line({old_exe}),
                      launch_env(p, {env_set(L"PROBE_READY", p.ready), env_set(L"PROBE_WAIT_FOR", go)}));
    process_tree_guard guard{old_run};
    ASSERT_TRUE(wait_for_file(p.ready, old_run));
    const std::wstring old_directory = extraction_directory_of(read_probe_report(p.report));
    const std::vector<std::wstring> old_tree = {L"cachetag.dat", L"canary.txt", L"probe.dll", L"runmark.lck"};

    const cache_run rebuilt = run_cache(L"e2e_cache_rebuilt.exe", p);
    EXPECT_EQ(rebuilt.result.exit_code, 0u) << describe(rebuilt.result);
    const std::wstring new_directory = extraction_directory_of(rebuilt.report);
    EXPECT_NE(new_directory, old_directory);
    EXPECT_FALSE(path_exists(new_directory + L"\\canary.txt"));  // its own files, not the old ones
    EXPECT_EQ(list_tree(old_directory), old_tree) << "the old version's directory went while its application ran";

    // A third and a fourth version: the fourth's first start finds one more
    // than the product keeps, and the oldest is held by its running
    // application, so it stays.
    const wchar_t* const newer[] = {L"e2e_cache_many_directories.exe", L"e2e_cache_fourth.exe"};
    std::vector<std::wstring> newer_directories;
    for (const wchar_t* fixture : newer) {
        const cache_run r = run_cache(fixture, p);
        EXPECT_EQ(r.result.exit_code, 0u) << describe(r.result);
        newer_directories.push_back(extraction_directory_of(r.report));
    }
    EXPECT_EQ(list_tree(old_directory), old_tree) << "the old version's directory went while its application ran";

    write_file_bytes(go, "");
    EXPECT_EQ(wait_process(old_run).exit_code, 0u);
    // A start that finds its copy sound removes nothing.
    const cache_run hit = run_cache(L"e2e_cache_rebuilt.exe", p);
    EXPECT_EQ(hit.result.exit_code, 0u) << describe(hit.result);
    EXPECT_EQ(list_tree(old_directory), old_tree) << "a start that unpacked nothing removed a version";
    // The next start that unpacks does: the fourth version again, unpacked anew.
    remove_tree(newer_directories[1]);
    const cache_run again = run_cache(L"e2e_cache_fourth.exe", p);
    EXPECT_EQ(again.result.exit_code, 0u) << describe(again.result);
    EXPECT_FALSE(path_exists(old_directory)) << "four versions of the product are kept";
    std::set<std::wstring> kept;
    for (const std::wstring& entry : list_tree(cache_root(p))) {
        if (entry.back() == L'\\' && entry.find(L'\\') == entry.size() - 1) kept.insert(entry);
    }
    EXPECT_EQ(kept, std::set<std::wstring>({identity_name(new_directory) + L"\\",
                                            identity_name(newer_directories[0]) + L"\\",
                                            identity_name(newer_directories[1]) + L"\\"}));
}

// Two versions of one product started by turns: after the first start of
// each, every start is a hit that writes nothing and removes nothing.
TEST(Cache, TwoVersionsStartedByTurnsBothStayHits)
{
    const launch_place p = make_launch_place(L"e2e-cache-alternate");
    const scratch_place_guard scratch_removal(p.root);
    const wchar_t* const versions[] = {L"e2e_cache.exe", L"e2e_cache_rebuilt.exe"};
    std::wstring directories[2];
    for (int i = 0; i < 2; ++i) {
        const cache_run first = run_cache(versions[i], p);
        ASSERT_EQ(first.result.exit_code, 0u) << describe(first.result);
        directories[i] = extraction_directory_of(first.report);
    }
    ASSERT_NE(directories[0], directories[1]);
    const auto times = file_times(cache_root(p));
    for (int turn = 0; turn < 10; ++turn) {
        SCOPED_TRACE(turn);
        const int i = turn % 2;
        const cache_run r = run_cache(versions[i], p);
        EXPECT_EQ(r.result.exit_code, 0u) << describe(r.result);
        EXPECT_EQ(extraction_directory_of(r.report), directories[i]);
        EXPECT_EQ(file_times(cache_root(p)), times) << "a start of one version wrote into the cache";
    }
}

// A program that the old version's application started with handle
// inheritance holds the old directory's mark after the application and its
// launcher have ended: the directory stays until that program ends too.
TEST(Cache, TheOldDirectoryStaysWhileAProgramItsApplicationStartedRuns)
{
    const launch_place p = make_launch_place(L"e2e-cache-started");
    const scratch_place_guard scratch_removal(p.root);
    const std::wstring started_report = p.root + L"\\started.txt";
    const std::wstring started_ready = p.root + L"\\started.ready";
    const std::wstring go = p.root + L"\\started.go";
    const std::wstring old_exe = voskar_fixture_path(L"e2e_cache.exe");
    run_options options;
    // No standard handles: the started program would hold the test's pipes.
    options.handles = std_handles::none;
    running_process old_run = start_process(
        old_exe, build_command_line({old_exe}),
        launch_env(p, {env_set(L"PROBE_HOST_DLL", voskar_fixture_path(L"probe.dll")),
                       env_set(L"PROBE_START", build_command_line({voskar_fixture_path(L"probe_host.exe")})),
                       env_set(L"PROBE_CHILD_REPORT", started_report), env_set(L"PROBE_CHILD_READY", started_ready),
                       env_set(L"PROBE_CHILD_WAIT_FOR", go)}),
        {}, options);
    const process_tree_guard guard{old_run};
    EXPECT_EQ(wait_process(old_run).exit_code, 0u);
    const std::wstring old_directory = extraction_directory_of(read_probe_report(p.report));
    ASSERT_TRUE(wait_for_path(started_ready));
    HANDLE started = OpenProcess(SYNCHRONIZE, FALSE, read_probe_report(started_report).pid);
    ASSERT_NE(started, nullptr);

    // Three newer versions: the old one is beyond what the product keeps.
    const wchar_t* const newer[] = {L"e2e_cache_rebuilt.exe", L"e2e_cache_many_directories.exe",
                                    L"e2e_cache_fourth.exe"};
    std::wstring last_directory;
    for (const wchar_t* fixture : newer) {
        const cache_run r = run_cache(fixture, p);
        EXPECT_EQ(r.result.exit_code, 0u) << describe(r.result);
        last_directory = extraction_directory_of(r.report);
    }
    EXPECT_TRUE(path_exists(old_directory + L"\\probe.dll")) << "the old directory went while a program used it";

    write_file_bytes(go, "");
    EXPECT_EQ(WaitForSingleObject(started, 60000), WAIT_OBJECT_0);
    CloseHandle(started);
    remove_tree(last_directory);
    const cache_run again = run_cache(L"e2e_cache_fourth.exe", p);
    EXPECT_EQ(again.result.exit_code, 0u) << describe(again.result);
    EXPECT_FALSE(path_exists(old_directory));
}

// Only a damaged executable fails: a manifest that does not match the
// payload identity is the decode failure, before anything is made.
TEST(Cache, AnExecutableWithADamagedManifestFailsAsDamaged)
{
    std::string image = read_file_bytes(voskar_fixture_path(L"e2e_cache.exe"));
    const size_t manifest = image.rfind("VOSKMANF");
    ASSERT_NE(manifest, std::string::npos);
    auto u32_bytes = [](uint32_t value) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
        return bytes;
    };
    uint32_t count = 0;
    memcpy(&count, image.data() + manifest + 8, 4);
    const struct {
        const char* name;
        size_t at;  // from the manifest's start
        std::string bytes;
    } cases[] = {
        {"a record's content digest", 16 + 8, std::string(1, static_cast<char>(image[manifest + 16 + 8] ^ 1))},
        // The header is not part of the identity's bytes: its count is
        // checked against what follows it before anything is allocated.
        {"a count of 2^32 - 1", 8, u32_bytes(0xffffffffu)},
        {"a count one too large", 8, u32_bytes(count + 1)},
        {"a count one too small", 8, u32_bytes(count - 1)},
        {"a reserved byte", 12, u32_bytes(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const launch_place p = make_launch_place(L"e2e-cache-manifest");
        std::string damaged = image;
        damaged.replace(manifest + c.at, c.bytes.size(), c.bytes);
        const std::wstring exe = p.root + L"\\damaged.exe";
        write_file_bytes(exe, damaged);
        const process_result r = run_process(exe, build_command_line({exe}), launch_env(p));
        EXPECT_EQ(r.exit_code, 2u) << describe(r);
        EXPECT_EQ(r.out, decode_failure);  // where every decode failure goes
        EXPECT_FALSE(path_exists(p.report)) << "the application ran";
        EXPECT_FALSE(path_exists(p.temp + L"\\cache")) << "a damaged executable made a cache";
        remove_tree(p.root);
    }
}

TEST(Cache, ACacheThatCannotBeUsedGivesWayToAPerRunDirectory)
{
    const struct {
        const char* name;
        std::wstring (*block)(const launch_place& p);  // what stands in the way
    } cases[] = {
        {"a file where the product's directory would be",
         [](const launch_place& p) {
             make_directories(p.temp + L"\\cache");
             write_file_bytes(cache_root(p), "in the way");
             return cache_root(p);
         }},
        {"a file where the cache directory would be",
         [](const launch_place& p) {
             make_directories(cache_root(p));
             // The name the first start would give it, from another place's run.
             const launch_place other = make_launch_place(L"e2e-cache-fallback-name");
             const cache_run named = run_cache(L"e2e_cache.exe", other);
             const std::wstring path = cache_root(p) + L"\\" + identity_name(extraction_directory_of(named.report));
             remove_tree(other.root);
             write_file_bytes(path, "in the way");
             return path;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const launch_place p = make_launch_place(L"e2e-cache-fallback");
        const std::wstring blocker = c.block(p);
        const cache_run r = run_cache(L"e2e_cache_console.exe", p);
        EXPECT_EQ(r.result.exit_code, 0u) << describe(r.result);
        const std::wstring directory = extraction_directory_of(r.report);
        EXPECT_EQ(directory.rfind(p.temp + L"\\onefile_", 0), 0u) << to_utf8(directory);
        EXPECT_FALSE(path_exists(directory)) << "the per-run directory stays";
        EXPECT_EQ(read_file_bytes(blocker), "in the way");
        const size_t note = r.result.err.find("cannot be used");
        EXPECT_NE(note, std::string::npos) << r.result.err;
        EXPECT_EQ(r.result.err.find("cannot be used", note + 1), std::string::npos) << r.result.err;
        remove_tree(p.root);
    }
}

// A link in the cache's place (made from Linux before the tests) is never
// followed: the start runs from a per-run directory and leaves the link's
// target as it is.
TEST(Cache, ACacheDirectoryThatIsALinkGivesWayToAPerRunDirectory)
{
    const std::wstring place = std::wstring(E2E_CACHE_LINK_DIR) + L"\\place";
    ASSERT_TRUE(path_exists(place + L"\\cachelink")) << "the set-up made no link";
    const launch_place p = make_launch_place(L"e2e-cache-link");
    const scratch_place_guard scratch_removal(p.root);
    const std::wstring exe = voskar_fixture_path(L"e2e_cache_at_link.exe");
    const process_result r = run_process(exe, build_command_line({place + L"\\tool.exe"}), launch_env(p));
    EXPECT_EQ(r.exit_code, 0u) << describe(r);
    const std::wstring directory = extraction_directory_of(read_probe_report(p.report));
    EXPECT_EQ(directory.rfind(p.temp + L"\\onefile_", 0), 0u) << to_utf8(directory);
    EXPECT_NE(r.err.find("cannot be used"), std::string::npos) << r.err;
    EXPECT_EQ(list_tree(std::wstring(E2E_CACHE_LINK_DIR) + L"\\target"), std::vector<std::wstring>({L"theirs.txt"}));
}

TEST(Cache, AFirstStartKilledMidwayLeavesNothingALaterStartUsesAndItsLeftoverGoes)
{
    // The cache directory's name, from a complete first start elsewhere.
    const launch_place named = make_launch_place(L"e2e-cache-kill-name");
    const cache_run complete = run_cache(L"e2e_cache_large.exe", named);
    ASSERT_EQ(complete.result.exit_code, 0u) << describe(complete.result);
    const std::wstring identity = identity_name(extraction_directory_of(complete.report));
    remove_tree(named.root);

    const launch_place p = make_launch_place(L"e2e-cache-kill");
    const scratch_place_guard scratch_removal(p.root);
    const std::wstring exe = voskar_fixture_path(L"e2e_cache_large.exe");
    // The kill must come while the sibling is being filled, a moment that a
    // fast first start may pass between two looks: a start that completes
    // first is cleared away and the next one tried.
    bool killed_midway = false;
    for (int attempt = 0; attempt < 20 && !killed_midway; ++attempt) {
        running_process first = start_process(exe, build_command_line({exe}), launch_env(p));
        process_tree_guard guard{first};
        // Its own work name: the process id and a random token.
        const std::wstring sibling = cache_root(p) + L"\\" + identity + L".{" + std::to_wstring(first.pid) + L"_*}";
        while (!name_matches(sibling) && WaitForSingleObject(first.process, 0) == WAIT_TIMEOUT) { }
        if (name_matches(sibling) && WaitForSingleObject(first.process, 0) == WAIT_TIMEOUT) {
            kill_process_tree(first);
            killed_midway = true;
        } else {
            wait_process(first);
            remove_tree(cache_root(p));
        }
    }
    ASSERT_TRUE(killed_midway) << "no first start was caught while it filled its own directory";
    // Whatever the kill interrupted, no directory under the cache's own name
    // is half written: it is either missing or stamped.
    const std::wstring directory = cache_root(p) + L"\\" + identity;
    if (path_exists(directory)) EXPECT_TRUE(path_exists(directory + L"\\cachetag.dat"));

    const cache_run later = run_cache(L"e2e_cache_large.exe", p);
    EXPECT_EQ(later.result.exit_code, 0u) << describe(later.result);
    EXPECT_EQ(extraction_directory_of(later.report), directory);
    EXPECT_EQ(list_tree(cache_root(p)),
              std::vector<std::wstring>({identity + L"\\", identity + L"\\cachetag.dat", identity + L"\\noise.bin",
                                         identity + L"\\probe.dll", identity + L"\\runmark.lck"}));
}

namespace {

const std::wstring work_links = E2E_CACHE_WORK_LINK_DIR;

// The canaries the planted links lead to: still there, whole, never moved.
void expect_work_link_canaries_whole()
{
    const struct {
        const wchar_t* path;
        const char* text;
    } files[] = {
        {L"\\canary\\keep.txt", "keep me"},
        {L"\\canary\\keep dir\\inside.txt", "keep me too"},
        {L"\\canary\\hard.txt", "keep me, hard"},
    };
    for (const auto& file : files) {
        const std::wstring path = work_links + file.path;
        EXPECT_EQ(file_text_or_missing(path), file.text) << to_utf8(path);
    }
    EXPECT_EQ(list_tree(work_links + L"\\canary"),
              std::vector<std::wstring>({L"hard.txt", L"keep dir\\", L"keep dir\\inside.txt", L"keep.txt"}));
}

std::wstring work_link_identity(const wchar_t* file)
{
    const std::string text = read_file_bytes(work_links + L"\\" + file);
    return std::wstring(text.begin(), text.end());
}

// Moves a directory holding host links back where the build removes it: a
// delete from here would follow them.
void move_links_back(const std::wstring& from, const wchar_t* name)
{
    if (path_exists(from)) EXPECT_TRUE(MoveFileW(from.c_str(), (work_links + L"\\left-" + name).c_str()));
}

}  // namespace

// Host links planted under every name a start once wrote with a process id
// alone (a first start's directory, a repaired file, the new stamp), and
// hard links under some: nothing is written through them, nothing they lead
// to moves, and the cache still works.
TEST(CacheWorkNames, LinksPlantedUnderEveryLikelyWorkNameAreNeverOpenedNorMoved)
{
    ASSERT_TRUE(path_exists(work_links + L"\\identity.txt")) << "the build makes the links";
    const std::wstring identity = work_link_identity(L"identity.txt");
    const launch_place p = make_launch_place(L"e2e-cache-work-names");
    const scratch_place_guard scratch_removal(p.root);
    make_directories(p.temp + L"\\cache");

    // A first start beside links under every <identity>.{N}.
    ASSERT_TRUE(MoveFileW((work_links + L"\\siblings").c_str(), cache_root(p).c_str())) << GetLastError();
    const cache_run first = run_cache(L"e2e_cache.exe", p);
    EXPECT_EQ(first.result.exit_code, 0u) << describe(first.result);
    const std::wstring directory = extraction_directory_of(first.report);
    EXPECT_EQ(directory, cache_root(p) + L"\\" + identity);
    EXPECT_EQ(list_tree(directory),
              std::vector<std::wstring>({L"cachetag.dat", L"canary.txt", L"probe.dll", L"runmark.lck"}));
    expect_work_link_canaries_whole();
    move_links_back(cache_root(p), L"siblings");

    // A repair and a new stamp in a directory holding links under every
    // <record>.{N} and cachetag.dat.{N}.
    make_directories(cache_root(p));
    ASSERT_TRUE(MoveFileW((work_links + L"\\inside").c_str(), directory.c_str())) << GetLastError();
    const cache_run repaired = run_cache(L"e2e_cache.exe", p);
    EXPECT_EQ(repaired.result.exit_code, 0u) << describe(repaired.result);
    EXPECT_EQ(extraction_directory_of(repaired.report), directory);
    EXPECT_TRUE(path_exists(directory + L"\\cachetag.dat"));
    expect_work_link_canaries_whole();
    // The planted names are none of the cache's: the next start is a hit.
    const auto times = file_times(directory);
    const cache_run after = run_cache(L"e2e_cache.exe", p);
    EXPECT_EQ(after.result.exit_code, 0u) << describe(after.result);
    EXPECT_EQ(extraction_directory_of(after.report), directory);
    EXPECT_EQ(file_times(directory), times) << "the start after the repair wrote into the cache";
    expect_work_link_canaries_whole();
    move_links_back(directory, L"inside");
}

// An entry of another kind where a record, the stamp or the run mark
// belongs goes, and the record is written again: the next start is a hit.
TEST(Cache, EntriesOfTheWrongKindAreRemovedAndTheNextStartIsAHit)
{
    const struct {
        const char* name;
        const wchar_t* fixture;
        void (*damage)(const std::wstring& directory);
    } cases[] = {
        {"the main DLL a directory", L"e2e_cache.exe",
         [](const std::wstring& d) {
             DeleteFileW((d + L"\\probe.dll").c_str());
             make_directories(d + L"\\probe.dll\\inner");
             write_file_bytes(d + L"\\probe.dll\\inner\\x.txt", "x");
         }},
        {"a data file a directory", L"e2e_cache.exe",
         [](const std::wstring& d) {
             DeleteFileW((d + L"\\canary.txt").c_str());
             make_directories(d + L"\\canary.txt");
         }},
        {"the stamp a directory", L"e2e_cache.exe",
         [](const std::wstring& d) {
             DeleteFileW((d + L"\\cachetag.dat").c_str());
             make_directories(d + L"\\cachetag.dat");
         }},
        {"the run mark a directory", L"e2e_cache.exe",
         [](const std::wstring& d) {
             DeleteFileW((d + L"\\runmark.lck").c_str());
             make_directories(d + L"\\runmark.lck");
         }},
        {"a record's directory a file", L"e2e_cache_many_directories.exe",
         [](const std::wstring& d) {
             remove_tree(d + L"\\d10");
             write_file_bytes(d + L"\\d10", "in the way");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const launch_place p = make_launch_place(L"e2e-cache-heal");
        const cache_run first = run_cache(c.fixture, p);
        ASSERT_EQ(first.result.exit_code, 0u) << describe(first.result);
        const std::wstring directory = extraction_directory_of(first.report);
        const std::vector<std::wstring> tree = list_tree(directory);
        std::map<std::wstring, std::string> contents;
        for (const std::wstring& entry : tree) {
            if (entry.back() != L'\\' && entry != L"cachetag.dat")
                contents[entry] = read_file_bytes(directory + L"\\" + entry);
        }

        c.damage(directory);
        const cache_run healed = run_cache(c.fixture, p);
        EXPECT_EQ(healed.result.exit_code, 0u) << describe(healed.result);
        EXPECT_EQ(extraction_directory_of(healed.report), directory);
        EXPECT_EQ(list_tree(directory), tree);
        for (const auto& [name, bytes] : contents) {
            EXPECT_EQ(file_text_or_missing(directory + L"\\" + name), bytes) << to_utf8(name);
        }
        const auto times = file_times(directory);
        const cache_run after = run_cache(c.fixture, p);
        EXPECT_EQ(after.result.exit_code, 0u) << describe(after.result);
        EXPECT_EQ(extraction_directory_of(after.report), directory);
        EXPECT_EQ(file_times(directory), times) << "the start after the healing wrote into the cache";
        remove_tree(p.root);
    }
}

// A host link where a record's directory belongs cannot be removed as a
// link under Wine: the start runs the default way and says why, and nothing
// is written through the link. A host link to a file where a record belongs
// is replaced, its target left whole.
TEST(CacheWorkNames, HostLinksWhereEntriesBelongAreNeverWrittenThrough)
{
    ASSERT_TRUE(path_exists(work_links + L"\\identity-many.txt")) << "the build makes the links";
    const launch_place p = make_launch_place(L"e2e-cache-inner-link");
    const scratch_place_guard scratch_removal(p.root);
    make_directories(cache_root(p));
    const std::wstring many = cache_root(p) + L"\\" + work_link_identity(L"identity-many.txt");
    ASSERT_TRUE(MoveFileW((work_links + L"\\linked").c_str(), many.c_str())) << GetLastError();
    // A GUI build says nothing; the run itself shows the fall-back.
    const cache_run r = run_cache(L"e2e_cache_many_directories.exe", p);
    EXPECT_EQ(r.result.exit_code, 0u) << describe(r.result);
    const std::wstring directory = extraction_directory_of(r.report);
    EXPECT_EQ(directory.rfind(p.temp + L"\\onefile_", 0), 0u) << to_utf8(directory);
    expect_work_link_canaries_whole();
    move_links_back(many, L"linked");

    const std::wstring identity = work_link_identity(L"identity.txt");
    const std::wstring own = cache_root(p) + L"\\" + identity;
    ASSERT_TRUE(MoveFileW((work_links + L"\\linked-file").c_str(), own.c_str())) << GetLastError();
    const cache_run file_linked = run_cache(L"e2e_cache_console.exe", p);
    EXPECT_EQ(file_linked.result.exit_code, 0u) << describe(file_linked.result);
    expect_work_link_canaries_whole();
    if (extraction_directory_of(file_linked.report) == own) {
        // Replaced: the copy holds the record itself now.
        EXPECT_EQ(read_file_bytes(own + L"\\canary.txt").find("keep me"), std::string::npos);
    } else {
        EXPECT_NE(file_linked.result.err.find("cannot be removed"), std::string::npos) << file_linked.result.err;
    }
    move_links_back(own, L"linked-file");
}

// Host links where the inner directories of a nested copy belong, met by
// the listing of their parents (on the start's own thread, the only lister
// of so few directories): the start runs the default way, and a console
// build says that a link it cannot remove is why.
TEST(CacheWorkNames, LinksDeepInNestedDirectoriesAreFoundAndNamedInTheNote)
{
    ASSERT_TRUE(path_exists(work_links + L"\\identity-nested.txt")) << "the build makes the links";
    const launch_place p = make_launch_place(L"e2e-cache-nested-links");
    make_directories(cache_root(p));
    const std::wstring nested = cache_root(p) + L"\\" + work_link_identity(L"identity-nested.txt");
    ASSERT_TRUE(MoveFileW((work_links + L"\\nested-linked").c_str(), nested.c_str())) << GetLastError();
    const cache_run r = run_cache(L"e2e_cache_nested_console.exe", p);
    EXPECT_EQ(r.result.exit_code, 0u) << describe(r.result);
    const std::wstring directory = extraction_directory_of(r.report);
    EXPECT_EQ(directory.rfind(p.temp + L"\\onefile_", 0), 0u) << to_utf8(directory);
    EXPECT_NE(r.result.err.find("(a link stands in it that cannot be removed)"), std::string::npos) << r.result.err;
    expect_work_link_canaries_whole();
    move_links_back(nested, L"nested-linked");
    remove_tree(p.root);
}

// Old versions are only this product's: another product's complete copy in
// the same parent stays; a first start's directory whose process still runs
// stays too (its name holds this test's process id).
TEST(Cache, OnlyThisProductsOldCopiesGoAndARunningFirstStartsDirectoryStays)
{
    const launch_place p = make_launch_place(L"e2e-cache-other-product");
    const cache_run theirs = run_cache(L"e2e_cache_other_product.exe", p);
    ASSERT_EQ(theirs.result.exit_code, 0u) << describe(theirs.result);
    const std::wstring their_directory = extraction_directory_of(theirs.report);
    EXPECT_EQ(their_directory.rfind(cache_root(p) + L"\\", 0), 0u) << to_utf8(their_directory);
    const std::vector<std::wstring> their_tree = list_tree(their_directory);

    const std::wstring other_identity = L"0123456789abcdef0123456789abcdef";
    const std::wstring running =
        cache_root(p) + L"\\" + other_identity + L".{" + std::to_wstring(GetCurrentProcessId()) + L"_AbCdEfGhIjK}";
    make_directories(running);
    write_file_bytes(running + L"\\half.txt", "being written");
    const cache_run ours = run_cache(L"e2e_cache.exe", p);
    EXPECT_EQ(ours.result.exit_code, 0u) << describe(ours.result);
    const cache_run again = run_cache(L"e2e_cache.exe", p);
    EXPECT_EQ(again.result.exit_code, 0u) << describe(again.result);
    EXPECT_EQ(list_tree(their_directory), their_tree) << "another product's copy went";
    EXPECT_EQ(file_text_or_missing(running + L"\\half.txt"), "being written")
        << "a first start's directory went while its process ran";
    remove_tree(p.root);
}

// A record whose contents are not the manifest's (a byte of the executable's
// stored data changed) is never renamed into the cache: the repair that
// writes it ends with the decode failure before the rename, and the damaged
// file in the cache stays as it was, with no work file beside it. Changed
// in the last record, the frame's checksum ends the start while the file is
// being written; with a long record after it, the file's digest does.
TEST(Cache, ARecordThatFailsItsDigestIsNeverRenamedIntoTheCache)
{
    for (const wchar_t* fixture : {L"e2e_cache_large.exe", L"e2e_cache_large_then_more.exe"}) {
        SCOPED_TRACE(to_utf8(fixture));
        const launch_place p = make_launch_place(L"e2e-cache-digest");
        const cache_run first = run_cache(fixture, p);
        ASSERT_EQ(first.result.exit_code, 0u) << describe(first.result);
        const std::wstring directory = extraction_directory_of(first.report);
        const std::string noise = read_file_bytes(directory + L"\\noise.bin");
        ASSERT_GT(noise.size(), 1u << 20);

        // Noise is stored as it is: a run of it from the middle is found in
        // the image, and one byte of it changed.
        std::string image = read_file_bytes(voskar_fixture_path(fixture));
        const std::string run = noise.substr(noise.size() / 2, 64);
        const size_t at = image.find(run);
        ASSERT_NE(at, std::string::npos) << "the noise is not stored as it is";
        image[at + 32] ^= 0x20;
        const std::wstring exe = p.root + L"\\damaged.exe";
        write_file_bytes(exe, image);

        const std::string cut = noise.substr(0, noise.size() / 3);
        write_file_bytes(directory + L"\\noise.bin", cut);  // wanting repair
        const process_result r = run_process(exe, build_command_line({exe}), launch_env(p));
        EXPECT_EQ(r.exit_code, 2u) << describe(r);
        EXPECT_EQ(r.out, decode_failure);
        EXPECT_EQ(read_file_bytes(directory + L"\\noise.bin"), cut) << "a damaged record was renamed into the cache";
        for (const std::wstring& entry : list_tree(directory))
            EXPECT_EQ(entry.find(L".{"), std::wstring::npos) << "a work file stayed: " << to_utf8(entry);
        remove_tree(p.root);
    }
}
