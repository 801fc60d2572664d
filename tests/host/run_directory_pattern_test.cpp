// Which names an extraction template gives its runs, and whether it allows a
// sweep of dead runs at all: the pure rule the launcher's sweep and
// voskar-pack's warning share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packer/text/utf16_text.h"
#include "rules/run_directory_pattern.h"

namespace {

struct allow_case {
    std::u16string text;
    bool allowed;
};

TEST(RunDirectoryPattern, WhichTemplatesAllowASweep)
{
    const allow_case cases[] = {
        {u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}", true},
        {u"{TEMP}\\{pid}_", true},
        {u"{TEMP}\\{pid}", false},  // digits alone could be anybody's
        {u"{TEMP}\\{TIME}{PID}", false},
        {u"{TEMP}\\{PID}{RANDOM}", true},
        {u"{TEMP}\\{PRODUCT}{PID}", true},
        {u"{TEMP}/x_{PID}", true},
        {u"C:\\runs\\{PRODUCT}\\{VERSION}-{PID}-{TIME}", true},
        {u"{TEMP}\\onefile_{TIME_US}_{RANDOM}", false},  // no process id in the name
        {u"{TEMP}\\{PID}\\app", false},                  // the id is not in the last component
        {u"{TEMP}\\{RANDOM}\\x_{PID}", false},           // an earlier component differs per run
        {u"{TEMP}\\{TIME}/x_{PID}", false},
        {u"{TEMP}\\x_{PIDS}", false},
        {u"{TEMP}\\x_{PID", false},    // an unclosed token is dropped
        {u"{TEMP}\\x_{y{PID}", true},  // a "{" restarts the token
        {u"{TEMP}\\a}_{PID}", true},
        {u"C:\\fixed\\place", false},
        {u"{CACHE_DIR}\\Voskar\\{PRODUCT}\\{PAYLOAD_ID}", false},  // a cache: never swept
    };
    for (const allow_case& c : cases)
        EXPECT_EQ(template_allows_sweep(c.text.c_str()), c.allowed) << utf16_to_utf8(c.text);
}

struct name_case {
    std::u16string name;
    bool matches;
    uint32_t pid;
};

// The pieces of a template's last component, with other tokens given values.
std::vector<run_name_piece<char16_t>> pattern_of(const std::u16string& text, const std::u16string& other_value)
{
    run_name_piece<char16_t> pieces[run_name_piece_capacity];
    size_t count = 0;
    EXPECT_TRUE(parse_run_name_pattern(text.c_str(), pieces, run_name_piece_capacity, &count));
    std::vector<run_name_piece<char16_t>> out(pieces, pieces + count);
    for (auto& piece : out) {
        if (piece.part == run_name_part::other_token) {
            piece.text = other_value.c_str();
            piece.length = other_value.size();
        }
    }
    return out;
}

void expect_names(const std::u16string& text, const std::u16string& other_value, const std::vector<name_case>& cases)
{
    const auto pieces = pattern_of(text, other_value);
    for (const name_case& c : cases) {
        uint32_t pid = 0;
        const bool matched = match_run_name(pieces.data(), pieces.size(), c.name.c_str(), c.name.size(), &pid);
        EXPECT_EQ(matched, c.matches) << utf16_to_utf8(text) << " / " << utf16_to_utf8(c.name);
        if (matched && c.matches) {
            EXPECT_EQ(pid, c.pid) << utf16_to_utf8(c.name);
        }
        const std::u16string claimed = c.name + u".{swept}";
        EXPECT_EQ(match_claimed_run_name(pieces.data(), pieces.size(), claimed.c_str(), claimed.size()), c.matches)
            << utf16_to_utf8(claimed);
        EXPECT_FALSE(match_claimed_run_name(pieces.data(), pieces.size(), c.name.c_str(), c.name.size()))
            << utf16_to_utf8(c.name);
    }
}

TEST(RunDirectoryPattern, NamesOfTheDefaultTemplate)
{
    expect_names(u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}", u"",
                 {
                     {u"onefile_4242_613020_x7Jq0aZ93Lm", true, 4242},
                     {u"onefile_1_000000_AAAAAAAAAAA", true, 1},
                     {u"onefile_4294967295_000000_-_-_-_-_-_-", true, 4294967295u},
                     {u"onefile_4294967296_000000_AAAAAAAAAAA", false, 0},   // beyond 32 bits
                     {u"onefile_12345678901_000000_AAAAAAAAAAA", false, 0},  // more than 10 digits
                     {u"onefile__613020_x7Jq0aZ93Lm", false, 0},             // no digits
                     {u"onefile_42_61302_x7Jq0aZ93Lm", false, 0},            // five digits
                     {u"onefile_42_6130200_x7Jq0aZ93Lm", false, 0},          // seven digits
                     {u"onefile_42_613020_x7Jq0aZ93L", false, 0},            // ten characters
                     {u"onefile_42_613020_x7Jq0aZ93Lmm", false, 0},          // twelve
                     {u"onefile_42_613020_x7Jq0a+93Lm", false, 0},           // not base64url
                     {u"Onefile_42_613020_x7Jq0aZ93Lm", false, 0},           // literal text as it stands
                     {u"onefile_42_613020_x7Jq0aZ93Lm.txt", false, 0},
                     {u"xonefile_42_613020_x7Jq0aZ93Lm", false, 0},
                     {u"onefile_+42_613020_x7Jq0aZ93Lm", false, 0},
                 });
}

TEST(RunDirectoryPattern, DigitRunsNextToEachOtherAndRepeatedIds)
{
    expect_names(u"{TEMP}\\{TIME}.{PID}", u"", {{u"133.77", true, 77}, {u".77", false, 0}});
    // {PID}{TIME_US}: the id is what the six digits leave, so there is one reading.
    expect_names(u"{TEMP}\\x{PID}{TIME_US}", u"", {{u"x42123456", true, 42}, {u"x123456", false, 0}});
    // {TIME}{PID}: 1337_x reads as 1/337, 13/37, 133/7: whose it is cannot be told.
    expect_names(u"{TEMP}\\{TIME}{PID}_x", u"", {{u"1337_x", false, 0}, {u"_x", false, 0}});
    // A second {PID} must repeat the first.
    expect_names(u"{TEMP}\\{PID}-{PID}", u"", {{u"17-17", true, 17}, {u"17-18", false, 0}});
    // {TIME_US} after {PID}, with nothing between them.
    expect_names(u"{TEMP}\\{PID}{TIME_US}", u"", {{u"42123456", true, 42}, {u"123456", false, 0}});
    // Other tokens stand for their value in this build.
    expect_names(u"{TEMP}\\{PRODUCT}_{pid}", u"Tool 1", {{u"Tool 1_9", true, 9}, {u"Tool 2_9", false, 0}});
    // A "}" outside a token is literal.
    expect_names(u"{TEMP}\\a}{PID}", u"", {{u"a}5", true, 5}, {u"a5", false, 0}});
}

}  // namespace
