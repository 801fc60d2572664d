// The check that no link stands below the folder a template begins with, on
// real paths: a host link to a directory, and the short names Wine gives long
// ones, which are no links in either form.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "launcher/launcher_state.h"
#include "launcher/run_directory/work_names.h"
#include "tests/win/support/support.h"
#include "tree_deletion_links.h"

namespace {

// path with its last component in its short form (the rest as it is).
std::wstring short_form(const std::wstring& path)
{
    wchar_t name[32768];
    const DWORD length = GetShortPathNameW(path.c_str(), name, 32768);
    if (length == 0 || length >= 32768) return std::wstring();
    const std::wstring whole(name, length);
    return path.substr(0, path.rfind(L'\\')) + whole.substr(whole.rfind(L'\\'));
}

TEST(ExistingPartIsDirect, ShortNamesAreNoLinksAndALinkIsFoundInEitherForm)
{
    // The base: the set-up's directory, as if the template began there.
    const std::wstring base = full_path(TREE_DELETION_LINK_DIR);
    wcscpy(extraction_directory, (base + L"\\Outside Target\\run").c_str());
    extraction_folder_length = base.size();

    const std::wstring target = base + L"\\Outside Target";
    const std::wstring link = base + L"\\tree\\outside link";
    const std::wstring short_target = short_form(target);
    const std::wstring short_link = short_form(link);
    ASSERT_NE(short_target, L"");
    ASSERT_NE(short_target, target) << "no short name to try";
    ASSERT_NE(short_link, L"");
    const struct {
        std::wstring path;
        bool direct;
    } cases[] = {
        {target, true}, {short_target, true}, {short_target + L"\\not yet\\made", true},
        {link, false},  {short_link, false},  {link + L"\\not yet", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.path));
        EXPECT_EQ(existing_part_is_direct(c.path.c_str()), c.direct);
    }
    extraction_directory[0] = L'\0';
    extraction_folder_length = 0;
}

}  // namespace
