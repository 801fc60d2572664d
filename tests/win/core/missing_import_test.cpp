// The name of the DLL that keeps a main DLL from loading: the walk's memory
// comes from the heap, through the system-call table, only when a load has
// failed; refused, the walk adds nothing to the load's own report.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "launcher/unpack/missing_import.h"
#include "tests/win/core/core_test_util.h"

using core_test::captured;

namespace {

LPVOID WINAPI refused_heap_alloc(HANDLE, DWORD, SIZE_T)
{
    return nullptr;
}

}  // namespace

TEST(MissingImport, TheWalkNamesTheMissingDllOrWithoutItsMemoryNothing)
{
    const std::wstring main_dll = voskar_fixture_path(L"fatal_direct_main.dll");
    const struct {
        const char* name;
        bool refused;
        std::string err;
    } cases[] = {
        {"granted", false, "Cannot find 'fatal_absent.dll', imported by '" + to_utf8(main_dll) + "'.\r\n"},
        {"refused", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        captured result;
        // The walk returns: the child ends with the macro's own status.
        CORE_EXPECT_EXIT_CAPTURED(
            {
                if (c.refused) system_calls.heap_alloc = refused_heap_alloc;
                print_missing_import(main_dll.c_str());
            },
            99, result);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}
