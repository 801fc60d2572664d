// Build strings checked when packing: the extraction template and the
// numeric form of the version strings.
#include <gtest/gtest.h>

#include "packer/image/resource_section.h"
#include "packer/inputs/template_check.h"
#include "packer/text/utf16_text.h"

namespace {

struct template_case {
    std::u16string text;
    const char* fault;  // part of the refusal, or nullptr when accepted
    bool per_run;
};

TEST(TemplateCheck, TokensBracesAndPerRunValues)
{
    const template_case cases[] = {
        {u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}", nullptr, true},
        {u"{temp}\\x_{Random}", nullptr, true},
        {u"{CACHE_DIR}\\{PRODUCT}\\{VERSION}", nullptr, false},
        {u"{HOME}\\{PROGRAM_BASE}-{FILE_VERSION}-{PRODUCT_VERSION}-{TIME}", nullptr, true},
        {u"{PROGRAM_DIR}\\{PROGRAM}.d\\{pid}", nullptr, true},
        {u"C:\\fixed\\place", nullptr, false},
        {u"", "empty", false},
        {u"{TEMP}\\{TIMES}", "unknown token {TIMES}", false},
        {u"{TEMP}\\{}", "unknown token {}", false},
        {u"{TEMP}\\x_{PID", "unclosed brace", false},
        {u"{x{TEMP}", "inside the token", false},
        {u"{TEMP}}\\{PID}", nullptr, true},
        {u"{TEMP }", "unknown token", false},
    };
    for (const template_case& c : cases) {
        template_check check = check_extraction_template(c.text);
        std::string shown = utf16_to_utf8(c.text);
        if (c.fault) {
            EXPECT_NE(check.fault.find(c.fault), std::string::npos) << shown << ": '" << check.fault << "'";
        } else {
            EXPECT_EQ(check.fault, "") << shown;
            EXPECT_EQ(check.has_per_run_token, c.per_run) << shown;
        }
        EXPECT_EQ(check.has_literal_close_brace, shown.find("}}") != std::string::npos) << shown;
    }
}

struct version_case {
    std::u16string text;
    bool numeric;
    uint16_t parts[4];
};

TEST(NumericVersion, LeadingNumbersUpToFour)
{
    const version_case cases[] = {
        {u"1.0.0.0", true, {1, 0, 0, 0}},  {u"2.7.1.8", true, {2, 7, 1, 8}},   {u"3.1.4-rc1", true, {3, 1, 4, 0}},
        {u"10", true, {10, 0, 0, 0}},      {u"1.2.3.4.5", true, {1, 2, 3, 4}}, {u"65535.1", true, {65535, 1, 0, 0}},
        {u"65536.1", false, {0, 0, 0, 0}}, {u"beta", false, {0, 0, 0, 0}},     {u"", false, {0, 0, 0, 0}},
        {u"v1.2", false, {0, 0, 0, 0}},
    };
    for (const version_case& c : cases) {
        uint16_t parts[4] = {9, 9, 9, 9};
        EXPECT_EQ(numeric_version(c.text, parts), c.numeric) << utf16_to_utf8(c.text);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(parts[i], c.parts[i]) << utf16_to_utf8(c.text) << " part " << i;
    }
}

}  // namespace
