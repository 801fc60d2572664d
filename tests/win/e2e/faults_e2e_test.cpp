// Faults of the disk during extraction, on small volumes that the ctest
// set-up mounts from Linux (tests/win/e2e/small_volumes.sh): a volume that
// fills up and one that cannot be written at all.
#include <gtest/gtest.h>

#include "e2e_volumes.h"
#include "tests/win/e2e/e2e.h"
#include "tests/win/support/scratch_place_guard.h"

using namespace e2e;

namespace {

// The volume's directory, or empty when the set-up did not mount it.
std::wstring mounted_volume(const wchar_t* name)
{
    const std::wstring dir = std::wstring(E2E_VOLUME_DIR) + L"\\" + name;
    return path_exists(dir + L".ready") ? dir : std::wstring();
}

// Removes what a failed run left on a volume.
void empty_volume(const std::wstring& volume)
{
    for (std::wstring entry : list_tree(volume)) {
        if (entry.back() == L'\\') {
            entry.pop_back();
        }
        if (entry.find(L'\\') == std::wstring::npos) {
            remove_tree(volume + L"\\" + entry);
        }
    }
}

}  // namespace

TEST(DiskFaults, DiskThatFillsDuringExtractionIsAnUnpackFailure)
{
    const std::wstring volume = mounted_volume(L"full");
    if (volume.empty()) {
        GTEST_SKIP() << "no 1 MiB volume mounted (the ctest set-up mounts it only when run as root)";
    }
    // 3 MiB in one file that does not compress, and 8 MiB in 2,000 small
    // files, which fill the volume with many closes still pending.
    for (const wchar_t* fixture : {L"e2e_large.exe", L"e2e_many_files.exe"}) {
        SCOPED_TRACE(to_utf8(fixture));
        empty_volume(volume);
        const launch_place p = make_launch_place(L"e2e-disk-full");
        const process_result r = run_fixture(fixture, launch_env(p, temp_env(volume)));
        EXPECT_EQ(r.exit_code, 2u) << describe(r);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error, couldn't unpack file to target path. ([Error " + std::to_string(ERROR_DISK_FULL) +
                             "] " + system_text(ERROR_DISK_FULL) + ")\r\n");
        EXPECT_FALSE(path_exists(p.report)) << "the application never ran";
        // The fatal exit closes the half-written file, waits for the closes
        // still pending and removes what was written, so the volume has its
        // space back.
        EXPECT_EQ(list_tree(volume), std::vector<std::wstring>{});
        empty_volume(volume);
        remove_tree(p.root);
    }
}

TEST(DiskFaults, ReadOnlyTemporaryDirectoryIsAnOpenFailure)
{
    const std::wstring volume = mounted_volume(L"readonly");
    if (volume.empty()) {
        GTEST_SKIP() << "no read-only volume mounted (the ctest set-up mounts it only when run as root)";
    }
    const launch_place p = make_launch_place(L"e2e-read-only");
    const scratch_place_guard scratch_removal(p.root);
    const process_result r = run_fixture(L"e2e_probe.exe", launch_env(p, temp_env(volume)));
    EXPECT_EQ(r.exit_code, 2u) << describe(r);
    EXPECT_EQ(r.out, "");
    // The directory cannot be made, so the first record's file cannot be
    // opened: the message names its full path.
    const std::string prefix = "Error, failed to open '" + to_utf8(full_path(volume)) + "\\onefile_";
    const std::string suffix = "\\probe.dll' for writing.\r\n";
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    ASSERT_GE(r.err.size(), prefix.size() + suffix.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - suffix.size()), suffix) << r.err;
    EXPECT_FALSE(path_exists(p.report));
    EXPECT_EQ(list_tree(volume), std::vector<std::wstring>{});
}

// A cache build whose cache lies on a volume that cannot take it runs the
// default way, from a fresh directory in TEMP that it deletes, and says so.
TEST(DiskFaults, ACacheOnAReadOnlyOrFullVolumeGivesWayToAPerRunDirectory)
{
    // Volumes of its own: the other tests of this file use theirs at the same time.
    for (const wchar_t* name : {L"cache-readonly", L"cache-full"}) {
        SCOPED_TRACE(to_utf8(name));
        const std::wstring volume = mounted_volume(name);
        if (volume.empty()) {
            GTEST_SKIP() << "no small volumes mounted (the ctest set-up mounts them only when run as root)";
        }
        empty_volume(volume);
        const launch_place p = make_launch_place(L"e2e-cache-volume");
        const std::wstring exe = voskar_fixture_path(L"e2e_cache_large_beside.exe");
        // The cache goes beside argument 0: on the volume.
        const process_result r = run_process(exe, build_command_line({volume + L"\\tool.exe"}), launch_env(p));
        EXPECT_EQ(r.exit_code, 0u) << describe(r);
        const std::wstring directory = extraction_directory_of(read_probe_report(p.report));
        EXPECT_EQ(directory.rfind(p.temp + L"\\onefile_", 0), 0u) << to_utf8(directory);
        EXPECT_FALSE(path_exists(directory));
        EXPECT_NE(r.err.find("cannot be used"), std::string::npos) << r.err;
        // What the start began on the volume is gone again, but for the
        // cache's parent directory, which it made before the write failed.
        for (const std::wstring& entry : list_tree(volume)) EXPECT_EQ(entry, L"cache\\") << to_utf8(name);
        empty_volume(volume);
        EXPECT_EQ(list_tree(volume), std::vector<std::wstring>{});
        remove_tree(p.root);
    }
}

// A repair that the disk refuses leaves no half-written file beside the
// record it was to replace: the start runs the default way and says so.
TEST(DiskFaults, ARepairThatCannotBeWrittenLeavesNoWorkFile)
{
    const std::wstring volume = mounted_volume(L"cache-repair");
    if (volume.empty())
        GTEST_SKIP() << "no small volumes mounted (the ctest set-up mounts them only when run as root)";
    empty_volume(volume);
    const launch_place p = make_launch_place(L"e2e-cache-repair-full");
    const std::wstring exe = voskar_fixture_path(L"e2e_cache_beside.exe");
    const std::wstring command = build_command_line({volume + L"\\tool.exe"});
    const process_result first = run_process(exe, command, launch_env(p));
    ASSERT_EQ(first.exit_code, 0u) << describe(first);
    const std::wstring directory = extraction_directory_of(read_probe_report(p.report));
    ASSERT_EQ(directory.rfind(volume + L"\\cache\\", 0), 0u) << to_utf8(directory);

    // The rest of the volume taken, and the record damaged in place.
    HANDLE filler = CreateFileW((volume + L"\\filler").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(filler, INVALID_HANDLE_VALUE);
    const std::string block(64 * 1024, 'f');
    for (DWORD written = 1; written != 0;) {
        if (!WriteFile(filler, block.data(), static_cast<DWORD>(block.size()), &written, nullptr)) written = 0;
    }
    for (DWORD written = 1; written != 0;) {
        if (!WriteFile(filler, block.data(), 1, &written, nullptr)) written = 0;
    }
    CloseHandle(filler);
    const std::string canary = read_file_bytes(directory + L"\\canary.txt");
    HANDLE record =
        CreateFileW((directory + L"\\canary.txt").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(record, INVALID_HANDLE_VALUE);
    const std::string damaged(canary.size(), 'X');
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(record, damaged.data(), static_cast<DWORD>(damaged.size()), &written, nullptr));
    CloseHandle(record);

    const process_result repair = run_process(exe, command, launch_env(p));
    EXPECT_EQ(repair.exit_code, 0u) << describe(repair);
    EXPECT_NE(repair.err.find("(a damaged file cannot be replaced)"), std::string::npos) << repair.err;
    const std::wstring ran_from = extraction_directory_of(read_probe_report(p.report));
    EXPECT_EQ(ran_from.rfind(p.temp + L"\\onefile_", 0), 0u) << to_utf8(ran_from);
    for (const std::wstring& entry : list_tree(directory))
        EXPECT_EQ(entry.find(L".{"), std::wstring::npos) << "a work file stayed: " << to_utf8(entry);
    EXPECT_EQ(read_file_bytes(directory + L"\\canary.txt"), damaged);
    empty_volume(volume);
    remove_tree(p.root);
}
