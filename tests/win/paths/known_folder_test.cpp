// The shell folders found without the shell: every template token expands
// as it does through SHGetFolderPathW itself, the sure answers are the
// shell's, and every answer that is not sure is left to the shell.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "paths/path_template.h"
#include "rules/template_tokens.h"
#include "runtime/known_folders.h"
#include "runtime/system_call_defaults.h"
#include "tests/win/paths/paths_test_util.h"

namespace {

struct expansion {
    bool ok;
    std::wstring text;
};

expansion expand(const std::wstring& template_text)
{
    std::vector<wchar_t> output(4096, L'#');
    const bool ok = expand_path_template(output.data(), template_text.c_str(), output.size());
    return {ok, output.data()};
}

struct lookup {
    HRESULT result;
    std::wstring path;
};

lookup through(decltype(&::SHGetFolderPathW) function, int csidl, DWORD flags = 0)
{
    wchar_t path[MAX_PATH + 1] = L"";
    const HRESULT result = function(nullptr, csidl, nullptr, flags, path);
    return {result, result == S_OK ? path : L""};
}

std::wstring found_without_shell(int csidl)
{
    wchar_t path[MAX_PATH + 1] = L"";
    return find_known_folder_without_shell(csidl, path) ? path : L"(none)";
}

constexpr int folders[] = {folder_profile, folder_local_app_data};

// Every token of the table, the folder tokens among them, expands to the
// same text through the launcher's lookup and through the shell's own call;
// and the launcher's had a sure answer of its own for each folder, so the
// comparison is not the shell against itself.
TEST(KnownFolders, EveryTokenExpandsAsThroughTheShell)
{
    system_call_guard guard;
    saved_environment::clear();
    for (const template_token_entry& entry : template_token_table) {
        const std::wstring text = L"{" + std::wstring(entry.name, entry.name + strlen(entry.name)) + L"}";
        system_calls.sh_get_folder_path = default_system_calls.sh_get_folder_path;
        const expansion own = expand(text);
        system_calls.sh_get_folder_path = shell_get_folder_path;
        const expansion shell = expand(text);
        EXPECT_TRUE(own.ok) << entry.name;
        EXPECT_EQ(own.ok, shell.ok) << entry.name;
        EXPECT_EQ(own.text, shell.text) << entry.name;
    }
    saved_environment::clear();
    for (int csidl : folders) {
        const lookup shell = through(shell_get_folder_path, csidl);
        ASSERT_EQ(shell.result, S_OK) << csidl;
        EXPECT_EQ(found_without_shell(csidl), shell.path) << csidl;
    }
}

// A stand-in for RegGetValueW: one answer for every value.
struct registry_answer {
    LSTATUS status;
    DWORD type;
    std::wstring value;
} registry;

LSTATUS WINAPI fake_get_value(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD type, PVOID data, LPDWORD bytes)
{
    if (registry.status != ERROR_SUCCESS) return registry.status;
    const DWORD needed = static_cast<DWORD>((registry.value.size() + 1) * sizeof(wchar_t));
    if (needed > *bytes) return ERROR_MORE_DATA;
    memcpy(data, registry.value.c_str(), needed);
    *bytes = needed;
    *type = registry.type;
    return ERROR_SUCCESS;
}

std::wstring temp_directory()
{
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring text(temp, length);
    while (!text.empty() && text.back() == L'\\') text.pop_back();
    return text;
}

// Local application data from the registry value: a sure answer only when
// it is an existing absolute directory once expanded; everything else goes
// to the shell, whose answer the lookup then gives.
TEST(KnownFolders, LocalAppDataIsTheRegistryValueOnlyWhenSure)
{
    system_call_guard guard;
    env_guard variables{L"VOSKAR_TEST_FOLDER"};
    const std::wstring temp = temp_directory();
    set_env(L"VOSKAR_TEST_FOLDER", temp);
    const lookup shell = through(shell_get_folder_path, folder_local_app_data);
    ASSERT_EQ(shell.result, S_OK);
    const struct {
        const char* name;
        registry_answer answer;
        const wchar_t* sure;  // null: no sure answer
    } cases[] = {
        {"plain value", {ERROR_SUCCESS, REG_SZ, temp}, temp.c_str()},
        {"expanded value", {ERROR_SUCCESS, REG_EXPAND_SZ, L"%VOSKAR_TEST_FOLDER%"}, temp.c_str()},
        {"no value", {ERROR_FILE_NOT_FOUND, REG_NONE, L""}, nullptr},
        {"registry function missing", {ERROR_PROC_NOT_FOUND, REG_NONE, L""}, nullptr},
        {"value too long", {ERROR_MORE_DATA, REG_NONE, L""}, nullptr},
        {"relative path", {ERROR_SUCCESS, REG_SZ, L"AppData\\Local"}, nullptr},
        {"drive-relative path", {ERROR_SUCCESS, REG_SZ, L"C:AppData"}, nullptr},
        {"variable not set", {ERROR_SUCCESS, REG_EXPAND_SZ, L"%VOSKAR_NO_SUCH_VARIABLE%\\Local"}, nullptr},
        {"plain value with a percent sign", {ERROR_SUCCESS, REG_SZ, L"%VOSKAR_TEST_FOLDER%"}, nullptr},
        {"missing directory", {ERROR_SUCCESS, REG_SZ, temp + L"\\voskar-no-such-directory"}, nullptr},
        {"a file", {ERROR_SUCCESS, REG_SZ, L"C:\\windows\\system32\\kernel32.dll"}, nullptr},
        {"empty value", {ERROR_SUCCESS, REG_SZ, L""}, nullptr},
    };
    system_calls.reg_get_value = fake_get_value;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry = c.answer;
        EXPECT_EQ(found_without_shell(folder_local_app_data), c.sure != nullptr ? c.sure : L"(none)");
        const lookup own = through(default_system_calls.sh_get_folder_path, folder_local_app_data);
        EXPECT_EQ(own.result, S_OK);
        EXPECT_EQ(own.path, c.sure != nullptr ? std::wstring(c.sure) : shell.path);
    }
}

// The profile from the environment, on the same terms.
TEST(KnownFolders, ProfileIsTheEnvironmentsOnlyWhenSure)
{
    env_guard variables{L"USERPROFILE"};
    const std::wstring temp = temp_directory();
    const lookup shell = through(shell_get_folder_path, folder_profile);
    ASSERT_EQ(shell.result, S_OK);
    const struct {
        const char* name;
        std::optional<std::wstring> value;
        const wchar_t* sure;
    } cases[] = {
        {"existing directory", temp, temp.c_str()},
        {"not set", std::nullopt, nullptr},
        {"empty", L"", nullptr},
        {"relative", L"users\\me", nullptr},
        {"missing directory", temp + L"\\voskar-no-such-directory", nullptr},
        {"too long", L"C:\\" + std::wstring(MAX_PATH, L'x'), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_env(L"USERPROFILE", c.value);
        EXPECT_EQ(found_without_shell(folder_profile), c.sure != nullptr ? c.sure : L"(none)");
        const lookup own = through(default_system_calls.sh_get_folder_path, folder_profile);
        EXPECT_EQ(own.result, S_OK);
        EXPECT_EQ(own.path, c.sure != nullptr ? std::wstring(c.sure) : shell.path);
    }
}

// Other folders, and lookups with flags, are the shell's alone.
TEST(KnownFolders, OtherLookupsAreTheShells)
{
    env_guard variables{L"USERPROFILE"};
    set_env(L"USERPROFILE", temp_directory());
    EXPECT_EQ(found_without_shell(CSIDL_APPDATA), L"(none)");
    const lookup shell_app_data = through(shell_get_folder_path, CSIDL_APPDATA);
    const lookup own_app_data = through(default_system_calls.sh_get_folder_path, CSIDL_APPDATA);
    EXPECT_EQ(own_app_data.result, shell_app_data.result);
    EXPECT_EQ(own_app_data.path, shell_app_data.path);
    const lookup shell_default = through(shell_get_folder_path, folder_profile, SHGFP_TYPE_DEFAULT);
    const lookup own_default = through(default_system_calls.sh_get_folder_path, folder_profile, SHGFP_TYPE_DEFAULT);
    EXPECT_EQ(own_default.result, shell_default.result);
    EXPECT_EQ(own_default.path, shell_default.path);
    EXPECT_NE(own_default.path, temp_directory());
}

}  // namespace
