// Whether an elevated run may use a cache directory: Wine's tokens all read
// as elevated and its access lists name the user, so the elevation and the
// directory's security are faked through the seam.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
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

namespace {

int security_sets = 0;
DWORD set_result = ERROR_SUCCESS;
SECURITY_INFORMATION set_parts = 0;
std::wstring set_descriptor;  // what the last set gave, in the system's string form

// Records what the code would set. Wine takes the call and keeps nothing:
// a directory's list reads back as it was.
DWORD WINAPI recorded_set_security_info(HANDLE, SE_OBJECT_TYPE type, SECURITY_INFORMATION given, PSID owner,
                                        PSID group, PACL dacl, PACL sacl)
{
    ++security_sets;
    if (set_result != ERROR_SUCCESS) return set_result;
    if (type != SE_FILE_OBJECT || group != nullptr || sacl != nullptr) return ERROR_INVALID_PARAMETER;
    set_parts = given;
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&descriptor, owner, FALSE);
    SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE);
    if ((given & PROTECTED_DACL_SECURITY_INFORMATION) != 0)
        SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
            &descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr))
        return GetLastError();
    set_descriptor = text;
    LocalFree(text);
    return ERROR_SUCCESS;
}

}  // namespace

// The list an elevated first start gives the cache's directories: the
// administrators' own, which the check an elevated start makes accepts. A
// token that is not elevated sets nothing; what is no directory, or a list
// that cannot be set, is a failure.
TEST(CacheAccess, AnElevatedStartMakesItsDirectoriesTheAdministratorsOnly)
{
    system_call_guard guard;
    const std::wstring root = make_launch_place(L"cache-restrict").root;
    const std::wstring directory = root + L"\\made";
    ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr));
    system_calls.set_security_info = recorded_set_security_info;

    security_sets = 0;
    EXPECT_TRUE(restrict_cache_directory_to_administrators(directory.c_str()));
    EXPECT_EQ(security_sets, 0) << "a token that is not elevated sets nothing";

    system_calls.query_token_elevation = elevated;
    ASSERT_TRUE(restrict_cache_directory_to_administrators(directory.c_str()));
    EXPECT_EQ(security_sets, 1);
    EXPECT_EQ(set_parts, static_cast<SECURITY_INFORMATION>(OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                                           PROTECTED_DACL_SECURITY_INFORMATION));
    EXPECT_EQ(set_descriptor, L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
    system_calls.get_security_info = fake_security_info;
    reported_descriptor = set_descriptor.c_str();
    EXPECT_TRUE(cache_directory_fits_this_token(directory.c_str()));

    const std::wstring file = root + L"\\file";
    HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
    EXPECT_FALSE(restrict_cache_directory_to_administrators(file.c_str()));
    EXPECT_FALSE(restrict_cache_directory_to_administrators((root + L"\\missing").c_str()));
    set_result = ERROR_ACCESS_DENIED;
    EXPECT_FALSE(restrict_cache_directory_to_administrators(directory.c_str()));
    set_result = ERROR_SUCCESS;
    EXPECT_EQ(security_sets, 2) << "only directories are given the list";
    remove_tree(root);
}

// An elevated first start makes its directory with that list from the
// start: no moment in which others may put a link into it.
TEST(CacheAccess, AnElevatedFirstStartsDirectoryIsMadeWithTheAdministratorsList)
{
    system_call_guard guard;
    EXPECT_EQ(cache_directory_security_for_this_token(), nullptr) << "a token that is not elevated inherits";
    system_calls.query_token_elevation = elevated;
    SECURITY_ATTRIBUTES* security = cache_directory_security_for_this_token();
    ASSERT_NE(security, nullptr);
    EXPECT_FALSE(security->bInheritHandle);
    wchar_t* text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        security->lpSecurityDescriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &text, nullptr));
    EXPECT_STREQ(text, L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
    LocalFree(text);
    // The system takes it (Wine keeps no list, but makes the directory).
    const std::wstring root = make_launch_place(L"cache-made-secure").root;
    EXPECT_TRUE(CreateDirectoryW((root + L"\\made").c_str(), security)) << GetLastError();
    remove_tree(root);
}
