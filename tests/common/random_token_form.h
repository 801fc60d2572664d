// The form every random name token has, whatever its seed: for the host test
// of tokens from given seeds and the Windows test of fresh ones.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "rules/random_token.h"

inline const std::wstring random_token_alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// 11 characters of the alphabet, no "=", and a last one whose index is a
// multiple of 4: it carries 4 bits only.
inline void expect_well_formed_token(const std::wstring& token)
{
    ASSERT_EQ(token.size(), random_token_length) << token;
    EXPECT_EQ(token.find_first_not_of(random_token_alphabet), std::wstring::npos) << token;
    EXPECT_EQ(token.find(L'='), std::wstring::npos) << token;
    EXPECT_NE(std::wstring(L"AEIMQUYcgkosw048").find(token.back()), std::wstring::npos) << token;
}
