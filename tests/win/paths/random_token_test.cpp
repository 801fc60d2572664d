// Fresh random name tokens: well formed, and different from call to call.
// (Tokens from given seeds are checked on the host.)
#include <gtest/gtest.h>

#include <string>

#include "paths/random_token_seed.h"
#include "tests/common/random_token_form.h"

TEST(RandomToken, FreshTokensAreWellFormedAndDiffer)
{
    const std::wstring first = [] {
        wchar_t text[random_token_length + 1];
        make_random_token(text);
        return std::wstring(text);
    }();
    const std::wstring second = [] {
        wchar_t text[random_token_length + 1];
        make_random_token(text);
        return std::wstring(text);
    }();
    expect_well_formed_token(first);
    expect_well_formed_token(second);
    // The performance counter moves between the two calls.
    EXPECT_NE(first, second);
}
