// The random name token: 11 base64url characters (no padding) from eight
// xorshift32 (13, 17, 5) steps over a seed taken from the performance counter,
// the process id and a stack address.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr size_t random_token_length = 11;

// Writes a fresh token and its terminator to text. Keeps no state.
void make_random_token(wchar_t (&text)[random_token_length + 1]);

// The token for a given seed (a seed of 0 counts as 1).
void random_token_from_seed(uint32_t seed, wchar_t (&text)[random_token_length + 1]);
