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
        bool argument0_in_victim;  // argument 0 names a program inside the directory
    } cases[] = {
        {L"e2e_probe_in_temp.exe", false},         // {TEMP}: the victim is TEMP itself
        {L"e2e_probe_in_program_dir.exe", true},   // {PROGRAM_DIR}: whoever starts it picks it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.fixture));
        const launch_place p = make_launch_place(L"e2e-existing");
        const std::wstring victim = c.argument0_in_victim ? p.root + L"\\documents" : p.temp;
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
