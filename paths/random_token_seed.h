// A fresh random name token, its seed taken from the performance counter,
// the process id and a stack address.
#pragma once

#include "rules/random_token.h"

// Writes a fresh token and its terminator to text. Keeps no state.
void make_random_token(wchar_t (&text)[random_token_length + 1]);
