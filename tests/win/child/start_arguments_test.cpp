// What launch_child hands CreateProcessW, seen through the system-call seam.
// Wine gives every child the normal priority class whatever the creation
// flags ask for, and passes the standard handles on without
// STARTF_USESTDHANDLES too, so a launcher that got these wrong runs the same
// under Wine; here the call itself shows them. The child is this program
// (see launch_test.cpp), which exits at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "launcher/child/child_launch.h"
#include "launcher/unpack/record_loop.h"
#include "paths/executable_path.h"
#include "runtime/system_calls.h"
#include "tests/win/support/system_call_guard.h"

namespace {

struct seen_start {
    int calls = 0;
    std::wstring application;
    BOOL inherit_handles = FALSE;
    DWORD creation_flags = 0;
    bool own_environment = true;
    bool own_directory = true;
    STARTUPINFOW startup = {};
};
seen_start seen;

BOOL WINAPI recording_create(const wchar_t* application, wchar_t* command_line, SECURITY_ATTRIBUTES* process,
                             SECURITY_ATTRIBUTES* thread, BOOL inherit_handles, DWORD creation_flags,
                             void* environment, const wchar_t* directory, STARTUPINFOW* startup,
                             PROCESS_INFORMATION* information)
{
    ++seen.calls;
    seen.application = application != nullptr ? application : L"(null)";
    seen.inherit_handles = inherit_handles;
    seen.creation_flags = creation_flags;
    seen.own_environment = environment != nullptr;
    seen.own_directory = directory != nullptr;
    seen.startup = *startup;
    return ::CreateProcessW(application, command_line, process, thread, inherit_handles, creation_flags, environment,
                            directory, startup, information);
}

wchar_t argv0[] = L"launcher";
wchar_t* test_argv[] = {argv0, nullptr};

}  // namespace

TEST(ChildStartArguments, StandardHandlesInheritanceNormalPriorityAndTheLaunchersSurroundings)
{
    seen = {};
    extraction_started = false;
    extraction_directory[0] = L'\0';
    // Ends at once with 0 (the child role of launch_test.cpp).
    SetEnvironmentVariableW(L"VOSKAR_CHILD_TEST_BEHAVIOUR", L"- 0");
    uint32_t code = 0;
    {
        const system_call_guard seam;
        system_calls.create_process = recording_create;
        code = launch_child(test_argv);
    }
    SetEnvironmentVariableW(L"VOSKAR_CHILD_TEST_BEHAVIOUR", nullptr);

    EXPECT_EQ(code, 0u);
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.application, module_path());
    EXPECT_EQ(seen.inherit_handles, TRUE);
    EXPECT_EQ(seen.creation_flags, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
    EXPECT_FALSE(seen.own_environment) << "the child inherits the launcher's environment";
    EXPECT_FALSE(seen.own_directory) << "the child starts in the launcher's current directory";
    EXPECT_EQ(seen.startup.cb, sizeof(STARTUPINFOW));
    EXPECT_EQ(seen.startup.dwFlags, static_cast<DWORD>(STARTF_USESTDHANDLES));
    EXPECT_EQ(seen.startup.hStdInput, GetStdHandle(STD_INPUT_HANDLE));
    EXPECT_EQ(seen.startup.hStdOutput, GetStdHandle(STD_OUTPUT_HANDLE));
    EXPECT_EQ(seen.startup.hStdError, GetStdHandle(STD_ERROR_HANDLE));
}
