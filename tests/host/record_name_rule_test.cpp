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
        {u".hidden", true},            // a dot at the start is a name like any other
        {u"a b\\c.d.e", true},
        {u" leading blank", true},
        {u"\u00e9t\u00e9\\\u00fcber.txt", true},
        {u"..", false},
        {u"..\\escape.txt", false},
        {u"a\\..\\..\\escape.txt", false},
        {u"a\\.\\b", false},
        {u".", false},
        {u"a\\. .\\b", false},         // Windows drops the trailing blank and dot: ".."
        {u"name.", false},
        {u"name ", false},
        {u"\\rooted.txt", false},
        {u"a\\\\b", false},            // an empty component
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

}  // namespace
