// Templates that name a directory which is there before the run: the run
// unpacks into it and runs, but deletes nothing of it afterwards, since the
// directory is not the run's own.
#include <gtest/gtest.h>

#include "tests/win/e2e/e2e.h"

using namespace e2e;

TEST(ExistingDirectory, ARunNeverDeletesADirectoryThatWasThereBeforeIt)
{
    const struct {
        const wchar_t* fixture;
        bool argument0_in_victim;    // argument 0 names a program inside the directory
        const wchar_t* victim_name;  // below the place, when argument 0 names it
    } cases[] = {
        {L"e2e_probe_in_temp.exe", false, L""},                              // {TEMP}: TEMP itself
        {L"e2e_probe_in_program_dir.exe", true, L"documents"},               // {PROGRAM_DIR}: the caller's pick
        {L"e2e_probe_in_program_dir.exe", true, L"long-name-of-250-units"},  // the same, past 260 units
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.fixture) + " " + to_utf8(c.victim_name));
        const launch_place p = make_launch_place(L"e2e-existing");
        std::wstring name = c.victim_name;
        if (name.rfind(L"long-name", 0) == 0) name = std::wstring(250, L'd');
        const std::wstring victim = c.argument0_in_victim ? p.root + L"\\" + name : p.temp;
        make_directories(victim + L"\\photos");
        write_file_bytes(victim + L"\\notes.txt", "the user's");
        write_file_bytes(victim + L"\\photos\\1.jpg", "the user's too");

        const std::wstring exe = voskar_fixture_path(c.fixture);
        const std::wstring argument0 = c.argument0_in_victim ? victim + L"\\tool.exe" : exe;
        const process_result r = run_process(exe, build_command_line({argument0}), launch_env(p));
        EXPECT_EQ(r.exit_code, 0u) << describe(r);
        EXPECT_EQ(extraction_directory_of(read_probe_report(p.report)), victim);

        EXPECT_EQ(read_file_bytes(victim + L"\\notes.txt"), "the user's");
        EXPECT_EQ(read_file_bytes(victim + L"\\photos\\1.jpg"), "the user's too");
        // What was unpacked stays too: the run cannot tell its files from
        // the user's once they share a directory.
        EXPECT_TRUE(path_exists(victim + L"\\probe.dll"));
        remove_tree(p.root);
    }
}
