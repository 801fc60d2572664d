// Which record names the launcher unpacks: only those that lead below the
// extraction directory. The rule is shared by the launcher's record loop and
// the record-loop fuzz target's plain reading checks it independently.
#include <gtest/gtest.h>

#include <string>

#include "rules/record_name_rule.h"

namespace {

TEST(RecordNameRule, NamesThatStayBelowTheExtractionDirectory)
{
    const struct {
        std::u16string name;
        bool inside;
    } cases[] = {
        {u"main.dll", true},
        {u"data\\deep\\er\\numbers.txt", true},
        {u".hidden", true},  // a dot at the start is a name like any other
        {u"a b\\c.d.e", true},
        {u" leading blank", true},
        {u"\u00e9t\u00e9\\\u00fcber.txt", true},
        {u"..", false},
        {u"..\\escape.txt", false},
        {u"a\\..\\..\\escape.txt", false},
        {u"a\\.\\b", false},
        {u".", false},
        {u"a\\. .\\b", false},  // Windows drops the trailing blank and dot: ".."
        {u"name.", false},
        {u"name ", false},
        {u"\\rooted.txt", false},
        {u"a\\\\b", false},  // an empty component
        {u"a\\", false},
        {u"C:\\drive.txt", false},
        {u"file.txt:stream", false},
        {u"a/../../escape.txt", false},  // the slash separates too
    };
    for (const auto& c : cases) {
        std::string shown(c.name.begin(), c.name.end());
        EXPECT_EQ(record_name_stays_inside(c.name.c_str()), c.inside) << shown;
    }
}

TEST(RecordNameRule, TheRunMarkNameIsTheLaunchersOwn)
{
    const struct {
        std::u16string name;
        bool reserved;
    } cases[] = {
        {u"runmark.lck", true},
        {u"RUNMARK.LCK", true},
        {u"RunMark.Lck\\inside.txt", true},  // nor a directory of that name
        {u"runmark.lck.txt", false},
        {u"runmark.lc", false},
        {u"runmark", false},
        {u"sub\\runmark.lck", false},  // only the top of the extraction directory
        {u"xrunmark.lck", false},
    };
    for (const auto& c : cases) {
        std::string shown(c.name.begin(), c.name.end());
        EXPECT_EQ(record_name_is_reserved(c.name.c_str()), c.reserved) << shown;
    }
}

TEST(RecordNameRule, DeviceNamesAreNeverUnpacked)
{
    const struct {
        std::u16string name;
        bool device;
    } cases[] = {
        {u"NUL", true},
        {u"con", true},
        {u"data\\Aux.txt", true},     // in any component, with an extension
        {u"com1 .log\\x.txt", true},  // blanks before the extension are dropped
        {u"LPT9", true},
        {u"com\u00b9", true},
        {u"CONOUT$", true},
        {u"conin$.txt", true},
        {u"COM0", true},
        {u"nul.tar.gz", true},
        {u"nulx", false},
        {u"xnul", false},
        {u"com10", false},
        {u"lpt", false},
        {u"com\u00b4", false},
        {u"console\\prn_file.txt", false},
        {u"main.dll", false},
    };
    for (const auto& c : cases) {
        std::string shown(c.name.begin(), c.name.end());
        EXPECT_EQ(record_name_names_device(c.name.c_str()), c.device) << shown;
    }
}

}  // namespace
