// The random name token: 11 base64url characters (no padding) from eight
// xorshift32 (13, 17, 5) steps over a seed. A pure rule: no platform headers
// here; the launcher's fresh seed is in random_token_seed.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr size_t random_token_length = 11;

// The token for a given seed (a seed of 0 counts as 1) and its terminator.
void random_token_from_seed(uint32_t seed, wchar_t (&text)[random_token_length + 1]);
