// Template expansion: the scanner, capacity rules, every token, the strip rule
// and the per-run values kept in the environment.
#include <gtest/gtest.h>

#include <stdio.h>
#include <wchar.h>

#include <windows.h>

#include <string>
#include <vector>

#include "launcher/unpack/record_loop.h"
#include "paths/path_template.h"
#include "tests/win/paths/paths_test_util.h"

namespace {

struct expansion {
    bool ok;
    std::wstring text;
};

expansion expand(const std::wstring& template_text, size_t capacity = 4096)
{
    std::vector<wchar_t> output(capacity + 1, L'#');
    const bool ok = expand_path_template(output.data(), template_text.c_str(), capacity);
    return {ok, output.data()};
}

// A stand-in for GetTempPathW that behaves like the real call for a chosen
// directory, or returns temp_result_override when it is not ~0.
std::wstring fake_temp;
DWORD temp_result_override = ~0u;

DWORD WINAPI fake_get_temp_path(DWORD length, LPWSTR buffer)
{
    if (temp_result_override != ~0u) {
        return temp_result_override;
    }
    if (fake_temp.size() + 1 > length) {
        return static_cast<DWORD>(fake_temp.size() + 1);
    }
    wcscpy(buffer, fake_temp.c_str());
    return static_cast<DWORD>(fake_temp.size());
}

// A stand-in for SHGetFolderPathW: profile and local application data.
std::wstring fake_profile;
std::wstring fake_local_app_data;
HRESULT fake_folder_result = S_OK;
std::vector<int> folder_requests;

HRESULT WINAPI fake_get_folder_path(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR buffer)
{
    folder_requests.push_back(owner == nullptr && token == nullptr && flags == 0 ? csidl : -1);
    if (fake_folder_result != S_OK) {
        return fake_folder_result;
    }
    wcscpy(buffer, csidl == 40 ? fake_profile.c_str() : fake_local_app_data.c_str());
    return S_OK;
}

class PathTemplate : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_environment::clear();
        arguments.set_argument0(L"C:\\apps\\tool.exe");
        fake_temp = L"C:\\fake\\temp\\";
        temp_result_override = ~0u;
        fake_profile = L"C:\\users\\me";
        fake_local_app_data = L"C:\\users\\me\\AppData\\Local\\";
        fake_folder_result = S_OK;
        folder_requests.clear();
    }
    void use_fake_temp()
    {
        system_calls.get_temp_path = fake_get_temp_path;
    }
    void use_fake_folders()
    {
        system_calls.sh_get_folder_path = fake_get_folder_path;
    }

    saved_environment environment;
    saved_arguments arguments;
    system_call_guard seam;
};

using PathTemplateDeathTest = PathTemplate;

}  // namespace

TEST_F(PathTemplate, Scanner)
{
    struct scan_case {
        const wchar_t* template_text;
        bool ok;
        const wchar_t* text;
    };
    const scan_case cases[] = {
        {L"", true, L""},
        {L"plain\\text", true, L"plain\\text"},
        {L"{PRODUCT}", true, L"Voskar Test"},
        {L"{product}|{Product}|{pRoDuCt}", true, L"Voskar Test|Voskar Test|Voskar Test"},
        {L"{VERSION}|{FILE_VERSION}|{PRODUCT_VERSION}", true, L"1.2-3.4.5|3.4.5|1.2"},
        {L"{}", false, L""},
        {L"a{X}b", false, L"a"},
        {L"a{PRODUCTS}b", false, L"a"},
        {L"a{PRODUC}b", false, L"a"},
        {L"a{ PRODUCT}b", false, L"a"},
        {L"{TIME_USX}", false, L""},
        // Only ASCII letters fold: a dotted capital I is not an i.
        {L"{PRODUCT}{T\u0130ME}", false, L"Voskar Test"},
        // "{" restarts a token; an unclosed token is dropped.
        {L"{x{PRODUCT}", true, L"Voskar Test"},
        {L"{{{PRODUCT}}", true, L"Voskar Test}"},
        {L"abc{TEMP", true, L"abc"},
        {L"abc{", true, L"abc"},
        // "}" outside a token is a literal.
        {L"a}b", true, L"a}b"},
        {L"}{PRODUCT}}", true, L"}Voskar Test}"},
        // A token's value is never scanned again.
        {L"{PROGRAM}", true, L"C:\\apps\\tool.exe"},
    };
    for (const scan_case& c : cases) {
        const expansion result = expand(c.template_text);
        EXPECT_EQ(result.ok, c.ok) << "template " << testing::PrintToString(std::wstring(c.template_text));
        EXPECT_EQ(result.text, c.text) << "template " << testing::PrintToString(std::wstring(c.template_text));
    }
}

TEST_F(PathTemplate, TokenNamesLongerThanTheNameBufferFail)
{
    const std::wstring longest(1023, L'A');
    const std::wstring too_long(1024, L'A');
    EXPECT_FALSE(expand(L"a{" + longest + L"}").ok);
    const expansion over = expand(L"a{" + too_long + L"}b");
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.text, L"a");
    // A name that runs over, ending in a table name, still matches nothing.
    EXPECT_FALSE(expand(L"{" + too_long + L"PRODUCT}").ok);
    // A restart forgets the overlong name; an unclosed one is dropped.
    EXPECT_EQ(expand(L"{" + too_long + L"{PRODUCT}").text, L"Voskar Test");
    const expansion unclosed = expand(L"a{" + std::wstring(5000, L'A'));
    EXPECT_TRUE(unclosed.ok);
    EXPECT_EQ(unclosed.text, L"a");
}

TEST_F(PathTemplate, LiteralCapacity)
{
    struct capacity_case {
        size_t literal_units;
        size_t capacity;
        bool ok;
    };
    const capacity_case cases[] = {
        {0, 1, true},  {1, 1, false},      {3, 4, true},        {4, 4, false},
        {5, 4, false}, {4095, 4096, true}, {4096, 4096, false},
    };
    for (const capacity_case& c : cases) {
        const expansion result = expand(std::wstring(c.literal_units, L'x'), c.capacity);
        EXPECT_EQ(result.ok, c.ok) << c.literal_units << " units, capacity " << c.capacity;
        const size_t kept = c.ok ? c.literal_units : c.capacity - 1;
        EXPECT_EQ(result.text, std::wstring(kept, L'x')) << c.literal_units << " units, capacity " << c.capacity;
    }
}

TEST_F(PathTemplate, TokenValueThatLeavesOnlyTheTerminatorSlotFits)
{
    // "ab" and "Voskar Test" are 13 units.
    EXPECT_EQ(expand(L"ab{PRODUCT}", 14).text, L"abVoskar Test");
    EXPECT_TRUE(expand(L"ab{PRODUCT}", 14).ok);
    EXPECT_FALSE(expand(L"ab{PRODUCT}c", 14).ok);
}

TEST_F(PathTemplateDeathTest, TokenValueOneUnitTooLongAborts)
{
    EXPECT_EXIT(expand(L"ab{PRODUCT}", 13), ended_by_limit_stop, "");
    EXPECT_EXIT(expand(L"ab{PROGRAM}", 18), ended_by_limit_stop, "");
    // The nested "{PROGRAM}" needs room for the whole argument 0.
    EXPECT_EXIT(expand(L"ab{PROGRAM_BASE}", 18), ended_by_limit_stop, "");
}

TEST_F(PathTemplateDeathTest, MissingArgumentZeroAborts)
{
    EXPECT_EXIT(
        {
            __argc = 0;
            __wargv[0] = nullptr;
            expand(L"{PROGRAM}");
        },
        ended_by_limit_stop, "");
}

TEST_F(PathTemplate, ProgramForms)
{
    struct program_case {
        const wchar_t* argument0;
        const wchar_t* program_base;
        const wchar_t* program_dir;
    };
    const program_case cases[] = {
        {L"C:\\x\\tool.EXE", L"C:\\x\\tool", L"C:\\x"},
        {L"C:\\x\\tool.exe", L"C:\\x\\tool", L"C:\\x"},
        {L"C:\\tool.exe", L"C:\\tool", L"C:"},
        {L"tool.exe", L"tool", L"tool.exe"},
        {L"tool", L"tool", L"tool"},
        {L".exe", L"", L".exe"},
        {L"exe", L"exe", L"exe"},
        {L"a.exe.txt", L"a.exe.txt", L"a.exe.txt"},
        {L"C:/x/tool.exe", L"C:/x/tool", L"C:/x/tool.exe"},
        {L"C:\\x\\", L"C:\\x\\", L"C:\\x"},
        {L"a{b}", L"a{b}", L"a{b}"},
    };
    for (const program_case& c : cases) {
        arguments.set_argument0(c.argument0);
        const std::string name = testing::PrintToString(std::wstring(c.argument0));
        EXPECT_EQ(expand(L"{PROGRAM}").text, c.argument0) << name;
        const expansion base = expand(L"{PROGRAM_BASE}");
        EXPECT_TRUE(base.ok) << name;
        EXPECT_EQ(base.text, c.program_base) << name;
        const expansion dir = expand(L"{PROGRAM_DIR}");
        EXPECT_TRUE(dir.ok) << name;
        EXPECT_EQ(dir.text, c.program_dir) << name;
    }
}

TEST_F(PathTemplate, ProgramFormsLookAtTheValueAlone)
{
    arguments.set_argument0(L"xe");
    EXPECT_EQ(expand(L"a.e{PROGRAM_BASE}").text, L"a.exe");
    arguments.set_argument0(L"tool.exe");
    EXPECT_EQ(expand(L"C:\\{PROGRAM_DIR}").text, L"C:\\tool.exe");
    // The nested expansion gets the remaining capacity: exactly enough.
    EXPECT_EQ(expand(L"ab{PROGRAM_BASE}", 11).text, L"abtool");
}

TEST_F(PathTemplate, ProcessId)
{
    wchar_t own[32];
    swprintf(own, 32, L"%lu", GetCurrentProcessId());
    EXPECT_EQ(expand(L"{PID}").text, own);
    set_env(L"VOSKAR_ONEFILE_PARENT", std::wstring(L""));  // empty reads as absent
    EXPECT_EQ(expand(L"{PID}").text, own);
    set_env(L"VOSKAR_ONEFILE_PARENT", std::wstring(L"0042"));
    EXPECT_EQ(expand(L"<{pid}>").text, L"<0042>");
    // "PID" writes no variable.
    set_env(L"VOSKAR_ONEFILE_PARENT", std::nullopt);
    expand(L"{PID}");
    EXPECT_FALSE(get_env(L"VOSKAR_ONEFILE_PARENT").has_value());
}

TEST_F(PathTemplateDeathTest, ProcessIdWithBadMarkerAborts)
{
    const wchar_t* markers[] = {L"12a", L"+12", L" 12", L"-1", L"1 "};
    for (const wchar_t* marker : markers) {
        set_env(L"VOSKAR_ONEFILE_PARENT", std::wstring(marker));
        EXPECT_EXIT(expand(L"{PID}"), ended_by_limit_stop, "")
            << "marker " << testing::PrintToString(std::wstring(marker));
    }
}

TEST_F(PathTemplate, PerRunValuesAreStoredAndReused)
{
    struct per_run_case {
        const wchar_t* token;
        const wchar_t* variable;
        size_t min_length;
        size_t max_length;
        const wchar_t* characters;
    };
    const per_run_case cases[] = {
        {L"{RANDOM}", L"VOSKAR_ONEFILE_RANDOM", 11, 11,
         L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"},
        {L"{TIME_US}", L"VOSKAR_ONEFILE_TIME_US", 6, 6, L"0123456789"},
        {L"{TIME}", L"VOSKAR_ONEFILE_START", 17, 20, L"0123456789"},
    };
    for (const per_run_case& c : cases) {
        const std::string name = testing::PrintToString(std::wstring(c.token));
        ASSERT_FALSE(get_env(c.variable).has_value());
        const expansion first = expand(c.token);
        ASSERT_TRUE(first.ok) << name;
        EXPECT_GE(first.text.size(), c.min_length) << name;
        EXPECT_LE(first.text.size(), c.max_length) << name;
        EXPECT_EQ(first.text.find_first_not_of(c.characters), std::wstring::npos) << name << " " << first.text;
        EXPECT_EQ(get_env(c.variable), first.text) << name;
        EXPECT_EQ(expand(c.token).text, first.text) << name;

        // Whatever the variable holds is used unchanged.
        set_env(c.variable, std::wstring(L"any {TEXT}\\"));
        EXPECT_EQ(expand(std::wstring(L"<") + c.token + L">").text, L"<any {TEXT}\\>") << name;
    }
    // TIME and TIME_US name different tokens and different variables.
    saved_environment::clear();
    const std::wstring both = expand(L"{TIME}_{TIME_US}").text;
    EXPECT_EQ(both, *get_env(L"VOSKAR_ONEFILE_START") + L"_" + *get_env(L"VOSKAR_ONEFILE_TIME_US"));
}

TEST_F(PathTemplate, TempDirectoryLosesItsTrailingBackslash)
{
    const expansion real = expand(L"{TEMP}");
    ASSERT_TRUE(real.ok);
    wchar_t expected[MAX_PATH + 1];
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, expected), 0u);
    std::wstring trimmed = expected;
    while (!trimmed.empty() && trimmed.back() == L'\\') {
        trimmed.pop_back();
    }
    EXPECT_EQ(real.text, trimmed);
    EXPECT_EQ(expand(L"{temp}").text, trimmed);
    EXPECT_EQ(expand(L"{Temp}\\x").text, trimmed + L"\\x");
}

TEST_F(PathTemplate, StripRule)
{
    use_fake_temp();
    use_fake_folders();
    struct strip_case {
        const wchar_t* temp;
        const wchar_t* template_text;
        const wchar_t* text;
    };
    const strip_case cases[] = {
        {L"C:\\t\\", L"{TEMP}\\onefile", L"C:\\t\\onefile"},
        {L"C:\\t\\\\\\", L"{TEMP}", L"C:\\t"},
        {L"C:\\", L"{TEMP}", L"C:"},
        // The strip works on the whole output, not just the value.
        {L"\\", L"a\\\\{TEMP}x", L"ax"},
        {L"\\", L"\\\\{TEMP}", L""},
        {L"C:\\t\\", L"{TEMP}{PROGRAM_DIR}", L"C:\\tC:\\apps"},
        // Tokens without the strip keep a trailing backslash.
        {L"C:\\t\\", L"x\\{PRODUCT}\\", L"x\\Voskar Test\\"},
    };
    for (const strip_case& c : cases) {
        fake_temp = c.temp;
        const expansion result = expand(c.template_text);
        const std::string name = testing::PrintToString(std::wstring(c.template_text));
        EXPECT_TRUE(result.ok) << name;
        EXPECT_EQ(result.text, c.text) << name;
    }
    arguments.set_argument0(L"C:\\x\\");
    EXPECT_EQ(expand(L"{PROGRAM}").text, L"C:\\x\\");
    fake_profile = L"D:\\";
    EXPECT_EQ(expand(L"{HOME}\\x").text, L"D:\\x");
    EXPECT_EQ(expand(L"{CACHE_DIR}|").text, L"C:\\users\\me\\AppData\\Local|");
}

TEST_F(PathTemplate, TempFailureFailsTheExpansion)
{
    use_fake_temp();
    // No temporary directory at all.
    temp_result_override = 0;
    expansion result = expand(L"ab\\{TEMP}\\x");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, L"ab\\");
    // A directory that does not fit the remaining capacity (it needs 14 units).
    temp_result_override = ~0u;
    fake_temp = L"C:\\fake\\temp\\";
    result = expand(L"ab{TEMP}", 15);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, L"ab");
    result = expand(L"ab{TEMP}", 16);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, L"abC:\\fake\\temp");
}

TEST_F(PathTemplate, RealTempDirectoryThatDoesNotFitFails)
{
    const expansion result = expand(L"{TEMP}", 3);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, L"");
}

TEST_F(PathTemplate, ShellFolders)
{
    use_fake_folders();
    EXPECT_EQ(expand(L"{HOME}|{CACHE_DIR}").text, L"C:\\users\\me|C:\\users\\me\\AppData\\Local");
    EXPECT_EQ(folder_requests, (std::vector<int>{40, 28}));

    fake_folder_result = E_FAIL;
    const expansion home = expand(L"a{HOME}b");
    EXPECT_FALSE(home.ok);
    EXPECT_EQ(home.text, L"a");
    EXPECT_FALSE(expand(L"{CACHE_DIR}").ok);
    // S_FALSE is not S_OK either.
    fake_folder_result = S_FALSE;
    EXPECT_FALSE(expand(L"{HOME}").ok);
}

TEST_F(PathTemplate, FailureKeepsVariablesAlreadyWritten)
{
    const expansion result = expand(L"{RANDOM}{NOPE}");
    EXPECT_FALSE(result.ok);
    ASSERT_TRUE(get_env(L"VOSKAR_ONEFILE_RANDOM").has_value());
    EXPECT_EQ(result.text, *get_env(L"VOSKAR_ONEFILE_RANDOM"));
}

TEST_F(PathTemplate, NormaliseExtractionDirectory)
{
    struct normalise_case {
        const wchar_t* directory;
        const wchar_t* full_path;
    };
    const normalise_case cases[] = {
        {L"C:\\a\\b\\..\\c\\.", L"C:\\a\\c"},
        {L"C:\\a\\.\\b", L"C:\\a\\b"},
        {L"C:/a/b", L"C:\\a\\b"},
    };
    for (const normalise_case& c : cases) {
        wcscpy(extraction_directory, c.directory);
        normalise_extraction_directory(extraction_directory);
        EXPECT_STREQ(extraction_directory, c.full_path);
    }
    // A relative name is made absolute against the current directory.
    wchar_t current[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, current), 0u);
    std::wstring expected = current;
    if (expected.back() != L'\\') {
        expected += L'\\';
    }
    wcscpy(extraction_directory, L"sub\\..\\onefile_x");
    normalise_extraction_directory(extraction_directory);
    EXPECT_EQ(std::wstring(extraction_directory), expected + L"onefile_x");
}

TEST_F(PathTemplateDeathTest, NormaliseAbortsWithoutAFullPath)
{
    EXPECT_EXIT(
        {
            extraction_directory[0] = L'\0';
            normalise_extraction_directory(extraction_directory);
        },
        ended_by_limit_stop, "");
    // A relative name that fits alone but not below the current directory.
    EXPECT_EXIT(
        {
            wcscpy(extraction_directory, std::wstring(4095, L'x').c_str());
            normalise_extraction_directory(extraction_directory);
        },
        ended_by_limit_stop, "");
}
