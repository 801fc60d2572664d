// The template language's scanning rule and token table, built on the host
// from the launcher's own sources: the parts a template falls into, and which
// names are tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/template_scanner.h"
#include "rules/template_tokens.h"

namespace {

// The parts of a template written out, one letter a part: L literal, T
// token, D dropped token, O open token, E end; the text in brackets.
template <typename Unit>
std::string parts_of(const Unit* text)
{
    std::string shown;
    const Unit* cursor = text;
    for (int guard = 0; guard < 100; ++guard) {
        const template_part<Unit> part = next_template_part(cursor);
        const char* kinds = "LTDOE";
        shown += kinds[static_cast<int>(part.kind)];
        shown += '[';
        for (size_t i = 0; i < part.length; ++i) shown += static_cast<char>(part.text[i]);
        shown += ']';
        if (part.kind == template_part_kind::end) {
            // The end stays the end.
            EXPECT_EQ(next_template_part(cursor).kind, template_part_kind::end);
            return shown;
        }
    }
    ADD_FAILURE() << "no end";
    return shown;
}

TEST(TemplateScanner, SplitsTemplatesIntoParts)
{
    struct scan_case {
        const char16_t* text;
        const char* parts;
    } cases[] = {
        {u"", "E[]"},
        {u"abc", "L[abc]E[]"},
        {u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}", "T[TEMP]L[\\onefile_]T[PID]L[_]T[TIME_US]L[_]T[RANDOM]E[]"},
        {u"{}", "T[]E[]"},
        {u"{a}{b}", "T[a]T[b]E[]"},
        // A "{" inside a token starts it again.
        {u"{x{TEMP}", "D[x]T[TEMP]E[]"},
        {u"a{{b}", "L[a]D[]T[b]E[]"},
        // A token open at the end is cut short.
        {u"abc{TEMP", "L[abc]O[TEMP]E[]"},
        {u"{", "O[]E[]"},
        {u"{x{", "D[x]O[]E[]"},
        // A "}" outside a token is literal.
        {u"}", "L[}]E[]"},
        {u"a}b{PID}}c", "L[a}b]T[PID]L[}c]E[]"},
        {u"{a}}", "T[a]L[}]E[]"},
    };
    for (const scan_case& c : cases) {
        EXPECT_EQ(parts_of(c.text), c.parts) << "template [" << parts_of(c.text) << "]";
    }
}

TEST(TemplateScanner, WideTemplatesScanAlike)
{
    EXPECT_EQ(parts_of(L"x{y{HOME}}\\{z"), "L[x]D[y]T[HOME]L[}\\]O[z]E[]");
}

TEST(TemplateScanner, ANameOfAnyLengthIsOnePart)
{
    const std::u16string text = u"{" + std::u16string(5000, u'n') + u"}";
    const char16_t* cursor = text.c_str();
    const template_part<char16_t> part = next_template_part(cursor);
    EXPECT_EQ(part.kind, template_part_kind::token);
    EXPECT_EQ(part.length, 5000u);
    EXPECT_EQ(find_template_token(part.text, part.length), template_token::unknown);
}

TEST(TemplateTokens, NamesMatchWholeWithOnlyAsciiLettersFolded)
{
    struct name_case {
        const char16_t* name;
        template_token token;
    } cases[] = {
        {u"TEMP", template_token::temp},
        {u"temp", template_token::temp},
        {u"Temp", template_token::temp},
        {u"time", template_token::time},
        {u"TIME_US", template_token::time_us},
        {u"time_us", template_token::time_us},
        {u"product_version", template_token::product_version},
        {u"TIM", template_token::unknown},
        {u"TIMES", template_token::unknown},
        {u"TEMP ", template_token::unknown},
        {u"", template_token::unknown},
        // Letters outside ASCII stay as they are: dotless i, long s, the
        // Kelvin sign, fullwidth letters.
        {u"T\u0131ME", template_token::unknown},
        {u"\u017FEMP", template_token::unknown},
        {u"PI\u212A", template_token::unknown},
        {u"\uFF34EMP", template_token::unknown},
        // Only a to z fold: DEL folded as a letter would read as "_".
        {u"TIME\u007FUS", template_token::unknown},
    };
    for (const name_case& c : cases) {
        const std::u16string name = c.name;
        EXPECT_EQ(find_template_token(name.data(), name.size()), c.token) << std::string(name.begin(), name.end());
    }
}

TEST(TemplateTokens, TheTableHoldsSixteenDistinctUpperCaseNames)
{
    std::vector<std::string> per_run;
    size_t count = 0;
    for (const template_token_entry& entry : template_token_table) {
        ++count;
        const std::string name = entry.name;
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_"), std::string::npos) << name;
        // Each name finds its own entry, so no two are the same.
        EXPECT_EQ(find_template_token_entry(entry.name, name.size()), &entry) << name;
        if (entry.per_run) per_run.push_back(name);
    }
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(per_run, (std::vector<std::string>{"PID", "TIME", "TIME_US", "RANDOM"}));
}

}  // namespace
