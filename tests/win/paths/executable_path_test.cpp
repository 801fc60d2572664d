// Own-path resolution: the prefix rules on crafted paths, the short directory
// part on real files, normalisation of different names of one file, and the
// two own-path forms.
#include <gtest/gtest.h>

#include <wchar.h>
#include <wctype.h>

#include <windows.h>

#include <string>
#include <vector>

#include "paths/executable_path.h"
#include "paths_test_locations.h"
#include "tests/win/paths/paths_test_util.h"
#include "tests/win/support/test_files.h"

namespace {

std::wstring in_place(void (*operation)(wchar_t*, size_t), const std::wstring& path, size_t capacity = 4097)
{
    std::vector<wchar_t> buffer(capacity, L'#');
    wcscpy(buffer.data(), path.c_str());
    operation(buffer.data(), capacity);
    return buffer.data();
}

std::wstring short_path(const std::wstring& path)
{
    std::vector<wchar_t> buffer(4097);
    const DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), 4097);
    return length == 0 || length > 4096 ? std::wstring() : std::wstring(buffer.data(), length);
}

std::wstring with_case(std::wstring text, wint_t (*change)(wint_t))
{
    for (wchar_t& unit : text) {
        unit = static_cast<wchar_t>(change(unit));
    }
    return text;
}

// A scratch directory with a long-named directory and file in it. A fresh one
// per process (death-test children make their own); the test run's scratch
// root is emptied before each run.
class ExecutablePathFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = make_test_dir(L"exe_path");
        directory = root + L"\\Long Directory Name";
        file = directory + L"\\Long File Name.exe";
        ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr));
        HANDLE handle =
            CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        CloseHandle(handle);
    }
    static void TearDownTestSuite()
    {
        remove_tree(root);
    }

    static std::wstring root;
    static std::wstring directory;
    static std::wstring file;
};

std::wstring ExecutablePathFiles::root;
std::wstring ExecutablePathFiles::directory;
std::wstring ExecutablePathFiles::file;

using ExecutablePathFilesDeathTest = ExecutablePathFiles;

DWORD module_file_name_calls = 0;
bool fail_module_file_name = false;
const wchar_t* fake_module_name = nullptr;

DWORD WINAPI counted_get_module_file_name(HMODULE module, LPWSTR buffer, DWORD size)
{
    ++module_file_name_calls;
    if (fail_module_file_name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (fake_module_name != nullptr) {
        const size_t length = wcslen(fake_module_name);
        // As the system does: cut to the buffer, and the size for a result
        // that did not fit.
        if (length >= size) {
            wmemcpy(buffer, fake_module_name, size - 1);
            buffer[size - 1] = L'\0';
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return size;
        }
        wcscpy(buffer, fake_module_name);
        return static_cast<DWORD>(length);
    }
    return default_system_calls.get_module_file_name(module, buffer, size);
}

}  // namespace

TEST(ExecutablePath, PrefixRules)
{
    struct prefix_case {
        const wchar_t* path;
        const wchar_t* result;
    };
    const prefix_case cases[] = {
        {L"\\\\?\\C:\\Apps\\Tool\\app.exe", L"C:\\Apps\\Tool\\app.exe"},
        {L"\\\\?\\D:\\x\\app.exe", L"D:\\x\\app.exe"},
        {L"\\\\?\\1:x", L"1:x"},  // the unit at index 4 may be anything
        {L"\\\\?\\C:", L"C:"},
        {L"\\\\?\\UNC\\server\\share\\app.exe", L"\\\\server\\share\\app.exe"},
        {L"\\\\?\\UNC\\host\\share\\dir\\app.exe", L"\\\\host\\share\\dir\\app.exe"},
        {L"\\\\?\\UNC\\", L"\\\\"},
        // Every other form keeps its prefix.
        {L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\dir\\app.exe",
         L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\dir\\app.exe"},
        {L"\\\\?\\unc\\server\\share\\app.exe", L"\\\\?\\unc\\server\\share\\app.exe"},
        {L"\\\\?\\UNCserver", L"\\\\?\\UNCserver"},
        {L"\\\\?\\CC:\\x", L"\\\\?\\CC:\\x"},
        {L"\\\\?\\C", L"\\\\?\\C"},
        {L"\\\\?\\", L"\\\\?\\"},
        {L"\\\\.\\C:\\x", L"\\\\.\\C:\\x"},
        {L"\\??\\C:\\x", L"\\??\\C:\\x"},
        {L"\\\\server\\share\\app.exe", L"\\\\server\\share\\app.exe"},
        {L"C:\\x\\app.exe", L"C:\\x\\app.exe"},
        {L"", L""},
    };
    for (const prefix_case& c : cases) {
        EXPECT_EQ(in_place(remove_long_path_prefix, c.path), c.result)
            << testing::PrintToString(std::wstring(c.path));
    }
}

TEST(ExecutablePath, PathsThatCannotBeResolvedOrShortenedStay)
{
    const wchar_t* paths[] = {
        L"\\\\?\\Q:\\no\\such\\app.exe",  // cannot be opened: the prefix stays too
        L"Q:\\no\\such\\app.exe",        L"no_such_name_at_all", L"Q:\\no\\such\\", L"",
    };
    for (const wchar_t* path : paths) {
        const std::string name = testing::PrintToString(std::wstring(path));
        EXPECT_EQ(in_place(resolve_final_path, path), path) << name;
        EXPECT_EQ(in_place(shorten_directory_part, path), path) << name;
        EXPECT_EQ(in_place(normalise_executable_path, path), path) << name;
    }
}

TEST_F(ExecutablePathFiles, ShortDirectoryPartLongFinalComponent)
{
    const std::wstring short_directory = short_path(directory);
    ASSERT_FALSE(short_directory.empty());
    // Wine makes 8.3 names for long ones, so this shows the directory part changed.
    EXPECT_NE(short_directory, directory);
    EXPECT_EQ(in_place(shorten_directory_part, file), short_directory + L"\\Long File Name.exe");
    EXPECT_EQ(in_place(shorten_directory_part, directory + L"\\"), short_directory + L"\\");
    // A final component that does not exist is kept as it is.
    EXPECT_EQ(in_place(shorten_directory_part, directory + L"\\Not There.exe"), short_directory + L"\\Not There.exe");
}

TEST_F(ExecutablePathFiles, PathWithoutBackslashIsShortenedWhole)
{
    wchar_t saved[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
    const std::wstring expected = short_path(L"Long Directory Name");
    const std::wstring result = in_place(shorten_directory_part, L"Long Directory Name");
    SetCurrentDirectoryW(saved);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(result, expected);
    EXPECT_EQ(result.find(L'\\'), std::wstring::npos);
}

TEST_F(ExecutablePathFiles, ResolvedFinalPathLosesItsPrefix)
{
    const std::wstring resolved = in_place(resolve_final_path, file);
    EXPECT_EQ(resolved.rfind(L"\\\\?\\", 0), std::wstring::npos) << testing::PrintToString(resolved);
    EXPECT_EQ(_wcsicmp(resolved.c_str(), file.c_str()), 0) << testing::PrintToString(resolved);
    EXPECT_EQ(in_place(resolve_final_path, L"\\\\?\\" + file), resolved);
}

TEST_F(ExecutablePathFiles, NamesOfOneFileNormaliseAlike)
{
    const std::wstring expected = in_place(normalise_executable_path, file);
    EXPECT_EQ(expected, short_path(directory) + L"\\Long File Name.exe");
    const std::wstring names[] = {
        with_case(file, towupper), with_case(file, towlower),
        short_path(file),          short_path(directory) + L"\\LONG FILE NAME.EXE",
        L"\\\\?\\" + file,         directory + L"\\..\\Long Directory Name\\Long File Name.exe",
    };
    for (const std::wstring& name : names) {
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(in_place(normalise_executable_path, name), expected) << testing::PrintToString(name);
    }
}

// Symbolic links made by the build (tests/win/paths/CMakeLists.txt) on the
// host file system, which Wine follows: one to the file, one to its directory.
// (CreateSymbolicLinkW cannot serve here: under Wine 8 it reports success and
// makes nothing.)
TEST(ExecutablePath, SymbolicLinksNormaliseLikeTheirTarget)
{
    const std::wstring links = PATHS_TEST_LINK_DIR;
    const std::wstring target = links + L"\\Target Directory\\target app.exe";
    ASSERT_NE(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);
    const std::wstring expected = in_place(normalise_executable_path, target);
    EXPECT_EQ(expected, short_path(links + L"\\Target Directory") + L"\\target app.exe");
    const std::wstring names[] = {links + L"\\file link.exe", links + L"\\directory link\\target app.exe"};
    for (const std::wstring& name : names) {
        ASSERT_NE(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES) << testing::PrintToString(name);
        EXPECT_EQ(in_place(normalise_executable_path, name), expected) << testing::PrintToString(name);
    }
}

TEST_F(ExecutablePathFiles, FinalPathAtTheCapacityLimit)
{
    // The final path is the file's path with "\\?\" in front.
    const std::wstring final_path = L"\\\\?\\" + in_place(resolve_final_path, file);
    const size_t units = final_path.size();
    EXPECT_EQ(in_place(resolve_final_path, file, units + 1), final_path.substr(4));
}

TEST_F(ExecutablePathFilesDeathTest, FinalPathOneUnitOverAborts)
{
    const std::wstring final_path = L"\\\\?\\" + in_place(resolve_final_path, file);
    EXPECT_EXIT(in_place(resolve_final_path, file, final_path.size()), ended_by_limit_stop, "");
}

TEST(ExecutablePath, OwnPathForms)
{
    system_call_guard seam;
    system_calls.get_module_file_name = counted_get_module_file_name;
    module_file_name_calls = 0;

    wchar_t module[4097];
    ASSERT_NE(GetModuleFileNameW(nullptr, module, 4097), 0u);
    const wchar_t* plain = own_executable_path(path_form::plain);
    const wchar_t* resolved = own_executable_path(path_form::resolved);
    EXPECT_STREQ(plain, module);
    EXPECT_EQ(std::wstring(resolved), in_place(normalise_executable_path, module));
    EXPECT_NE(plain, resolved);
    EXPECT_LE(module_file_name_calls, 2u);

    // Filled once: the same buffers, no new system call.
    const DWORD calls = module_file_name_calls;
    EXPECT_EQ(own_executable_path(path_form::plain), plain);
    EXPECT_EQ(own_executable_path(path_form::resolved), resolved);
    EXPECT_EQ(module_file_name_calls, calls);
    EXPECT_STREQ(plain, module);
}

// In a fresh process (the death-test child), so that both forms start empty.
TEST(ExecutablePathDeathTest, FailedModuleQueryLeavesTheFormEmpty)
{
    EXPECT_EXIT(
        {
            system_calls.get_module_file_name = counted_get_module_file_name;
            fail_module_file_name = true;
            bool ok = own_executable_path(path_form::plain)[0] == L'\0' &&
                      own_executable_path(path_form::resolved)[0] == L'\0';
            // The next request tries again.
            fail_module_file_name = false;
            fake_module_name = L"\\\\?\\Q:\\no\\app.exe";
            // The plain form keeps the prefix; so does the resolved form of a
            // file that cannot be opened.
            ok = ok && wcscmp(own_executable_path(path_form::plain), fake_module_name) == 0 &&
                 wcscmp(own_executable_path(path_form::resolved), fake_module_name) == 0;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A child can be started from a program path of at most 259 units: a longer
// module path ends the run with a report and status 2 (a path cut short by
// the module-name buffer too); one of 259 units is kept as the module path.
TEST(ExecutablePathDeathTest, ModulePathLongerThanAChildCanStartFromEndsWithAReport)
{
    const struct {
        size_t length;
        bool startable;
    } cases[] = {{259, true}, {260, false}, {2140, false}, {module_path_capacity + 10, false}};
    for (const auto& c : cases) {
        std::wstring name = L"Z:\\";
        name.append(c.length - name.size() - 4, L'd');
        name += L".exe";
        ASSERT_EQ(name.size(), c.length);
        const auto check = [&] {
            system_calls.get_module_file_name = counted_get_module_file_name;
            fake_module_name = name.c_str();
            require_startable_module_path();
            _exit(name == module_path() ? 0 : 1);
        };
        if (c.startable) {
            EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "") << c.length;
        } else {
            EXPECT_EXIT(check(), ::testing::ExitedWithCode(2),
                        "^Error, program path too long to launch child \\(more than 259 characters\\)\\.\n$")
                << c.length;
        }
    }
}
