// Payload record streams through packed launchers: where the main DLL finds
// the DLLs it imports, and streams that end where no file may be made.
#include <gtest/gtest.h>

#include "tests/win/e2e/e2e.h"
#include "tests/win/support/scratch_place_guard.h"

using namespace e2e;

TEST(RecordStream, MainDllInASubdirectoryFindsItsImportAtTheTopLevel)
{
    // bin\e2e_subdirectory_main.dll imports e2e_helper.dll, which lies in
    // the extraction directory itself: only the added DLL directory finds it.
    const launch_place p = make_launch_place(L"e2e-dll-search");
    const scratch_place_guard scratch_removal(p.root);
    const process_result r = run_fixture(L"e2e_dll_in_subdirectory.exe", launch_env(p));
    EXPECT_EQ(r.exit_code, 37u) << describe(r);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(list_tree(p.temp), std::vector<std::wstring>{});
}

TEST(RecordStream, DllsLoadedAfterTheMainDllAreFoundInTheExtractionDirectory)
{
    // A delay-loaded import and a load by bare name, both of packed DLLs:
    // found as if they lay beside a program installed the usual way.
    // Run from a directory of its own: beside the fixtures, the system would
    // find both DLLs in the program's own directory.
    const launch_place p = make_launch_place(L"e2e-late-loads");
    const scratch_place_guard scratch_removal(p.root);
    const std::wstring exe = p.root + L"\\late_loads.exe";
    ASSERT_TRUE(CopyFileW(voskar_fixture_path(L"e2e_late_loads.exe").c_str(), exe.c_str(), TRUE));
    const process_result r = run_process(exe, build_command_line({exe}), launch_env(p));
    EXPECT_EQ(r.exit_code, 42u) << describe(r);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(list_tree(p.temp), std::vector<std::wstring>{});
}

TEST(RecordStream, StreamThatEndsAfterANameIsADecodeFailureThatLeavesNothing)
{
    // The second case has written first.txt when the stream ends: the fatal
    // exit removes it with the directory.
    for (const wchar_t* fixture : {L"e2e_ends_after_first_name.exe", L"e2e_ends_after_second_name.exe"}) {
        SCOPED_TRACE(to_utf8(fixture));
        const launch_place p = make_launch_place(L"e2e-ends-after-name");
        const process_result r = run_fixture(fixture, launch_env(p));
        EXPECT_EQ(r.exit_code, 2u) << describe(r);
        EXPECT_EQ(r.out, decode_failure);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(list_tree(p.temp), std::vector<std::wstring>{});
        remove_tree(p.root);
    }
}

TEST(RecordStream, DeviceNameIsADecodeFailureThatLeavesNothing)
{
    // NUL opens as the device: without the check the stream checks out, the
    // record goes nowhere and the run goes on.
    const launch_place p = make_launch_place(L"e2e-device-name");
    const scratch_place_guard scratch_removal(p.root);
    const process_result r = run_fixture(L"e2e_device_name.exe", launch_env(p));
    EXPECT_EQ(r.exit_code, 2u) << describe(r);
    EXPECT_EQ(r.out, decode_failure);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(list_tree(p.temp), std::vector<std::wstring>{});
}

TEST(RecordStream, NameOf4096UnitsIsADecodeFailureThatLeavesNothing)
{
    // The stream ends after the 4,096th unit: no name of a sound payload is
    // that long, and none fits the launcher's buffer with its terminator.
    const launch_place p = make_launch_place(L"e2e-long-name");
    const scratch_place_guard scratch_removal(p.root);
    const process_result r = run_fixture(L"e2e_name_of_4096_units.exe", launch_env(p));
    EXPECT_EQ(r.exit_code, 2u) << describe(r);
    EXPECT_EQ(r.out, decode_failure);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(list_tree(p.temp), std::vector<std::wstring>{});
}
