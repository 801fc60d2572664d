// Whether an elevated run may use a cache directory: Wine's tokens all read
// as elevated and its access lists name the user, so the elevation and the
// directory's security are faked through the seam.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>

#include "launcher/cache/cache_access.h"
#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/support.h"
#include "tests/win/support/system_call_guard.h"

namespace {

// The descriptor the faked GetSecurityInfo reports, in the system's string form.
const wchar_t* reported_descriptor = nullptr;
int security_queries = 0;

DWORD WINAPI fake_security_info(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID* owner, PSID*, PACL* dacl, PACL*,
                                PSECURITY_DESCRIPTOR* descriptor)
{
    ++security_queries;
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(reported_descriptor, SDDL_REVISION_1, &made, nullptr))
        return GetLastError();
    BOOL present = FALSE, defaulted = FALSE;
    *owner = nullptr;
    *dacl = nullptr;
    GetSecurityDescriptorOwner(made, owner, &defaulted);
    GetSecurityDescriptorDacl(made, &present, dacl, &defaulted);
    *descriptor = made;
    return ERROR_SUCCESS;
}

bool elevated()
{
    return true;
}

}  // namespace

TEST(CacheAccess, AnElevatedRunUsesOnlyADirectoryThatNoneButAdministratorsCanWrite)
{
    system_call_guard guard;
    const std::wstring directory = make_launch_place(L"cache-access").root;
    const scratch_place_guard scratch_removal(directory);
    system_calls.get_security_info = fake_security_info;
    const struct {
        const wchar_t* name;
        const wchar_t* descriptor;
        bool fits;
    } cases[] = {
        {L"owned by the administrators, others read", L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)",
         true},
        {L"owned by the system, the installer service may write",
         L"O:SYD:(A;;FA;;;SY)(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)", true},
        {L"the user's, as Wine makes it",
         L"O:S-1-5-21-0-0-0-1000D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-0-0-0-1000)(A;OICI;0x1200a9;;;WD)", false},
        {L"owned by the administrators, the users may add files", L"O:BAD:(A;;FA;;;BA)(A;;0x100116;;;BU)", false},
        {L"owned by the administrators, everyone may delete", L"O:BAD:(A;;FA;;;BA)(A;;SD;;;WD)", false},
        {L"owned by the administrators, the user may change the list", L"O:BAD:(A;;FA;;;BA)(A;;WD;;;AU)", false},
        {L"owned by a user, only administrators write", L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;BA)", false},
        {L"no access list: everyone may write", L"O:BA", false},
        {L"an entry for what is made below only", L"O:BAD:(A;;FA;;;BA)(A;OICIIO;FA;;;CO)", true},
        {L"a denial of writing to the users", L"O:BAD:(A;;FA;;;BA)(D;;FA;;;BU)", true},
    };
    system_calls.query_token_elevation = elevated;
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.name));
        reported_descriptor = c.descriptor;
        EXPECT_EQ(cache_directory_fits_this_token(directory.c_str()), c.fits);
    }
    // Not elevated: the directory's security is not asked for.
    system_calls.query_token_elevation = default_system_calls.query_token_elevation;
    security_queries = 0;
    reported_descriptor = cases[2].descriptor;
    EXPECT_TRUE(cache_directory_fits_this_token(directory.c_str()));
    EXPECT_EQ(security_queries, 0);
}

// Wine's tokens read as elevated; the seam's own answer under Wine is no.
TEST(CacheAccess, UnderWineNoTokenCountsAsElevated)
{
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size));
    CloseHandle(token);
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) GTEST_SKIP() << "not Wine";
    EXPECT_NE(elevation.TokenIsElevated, 0u) << "Wine's tokens read as elevated";
    EXPECT_FALSE(default_system_calls.query_token_elevation());
}
