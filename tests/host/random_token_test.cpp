// The random name token from a given seed: worked examples and agreement
// with an independent base64url encoding.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "rules/random_token.h"
#include "tests/common/random_token_form.h"

namespace {

std::wstring token_for(uint32_t seed)
{
    wchar_t text[random_token_length + 1];
    random_token_from_seed(seed, text);
    return text;
}

// Written apart from the code under test: eight xorshift32 bytes, encoded as
// standard base64 in groups of three bytes, turned into base64url, padding
// dropped.
std::wstring reference_token(uint32_t seed)
{
    uint32_t state = seed == 0 ? 1 : seed;
    unsigned char bytes[9] = {};
    for (int i = 0; i < 8; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<unsigned char>(state);
    }
    const std::string standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (int i = 0; i < 9; i += 3) {
        const uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int k = 3; k >= 0; --k) {
            encoded += standard[(group >> (6 * k)) & 63];
        }
    }
    encoded.resize(11);  // eight bytes make 11 characters before the "=" padding
    std::wstring result;
    for (char c : encoded) {
        result += c == '+' ? L'-' : c == '/' ? L'_' : static_cast<wchar_t>(c);
    }
    return result;
}

}  // namespace

TEST(RandomToken, WorkedExamples)
{
    struct example {
        uint32_t seed;
        const wchar_t* text;
    };
    const example examples[] = {
        {1, L"IQHFT9HQGrI"},
        {0, L"IQHFT9HQGrI"},  // a zero seed counts as 1
        {0x12345678, L"paPEmIhNHSk"},
    };
    for (const example& e : examples) {
        EXPECT_EQ(token_for(e.seed), e.text) << "seed " << e.seed;
    }
}

TEST(RandomToken, AgreesWithAnyBase64UrlEncoding)
{
    const uint32_t seeds[] = {2, 3, 0xFF, 0x100, 0xDEADBEEF, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFF};
    for (uint32_t seed : seeds) {
        const std::wstring token = token_for(seed);
        EXPECT_EQ(token, reference_token(seed)) << "seed " << seed;
        expect_well_formed_token(token);
    }
    for (uint32_t seed = 1; seed < 0x40000000u; seed = seed * 3 + 7) {
        ASSERT_EQ(token_for(seed), reference_token(seed)) << "seed " << seed;
    }
}
