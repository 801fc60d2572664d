#include "rules/random_token.h"

namespace {

// base64url: no "/", "+" or "=", so the token is safe in a file name.
const wchar_t token_alphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

void random_token_from_seed(uint32_t seed, wchar_t (&text)[random_token_length + 1])
{
    // From the state 0 a xorshift generator never moves.
    uint32_t state = seed != 0 ? seed : 1;
    uint64_t bits = 0;
    for (int step = 0; step < 8; ++step) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bits = (bits << 8) | (state & 0xFF);
    }
    // Ten full groups of six bits from the top; the last four bits are padded
    // with two zero bits on the right.
    for (size_t index = 0; index < 10; ++index) {
        text[index] = token_alphabet[(bits >> (58 - 6 * index)) & 0x3F];
    }
    text[10] = token_alphabet[(bits & 0x0F) << 2];
    text[random_token_length] = L'\0';
}
