#include "paths/random_token_seed.h"

#include <stdint.h>

#include <windows.h>

void make_random_token(wchar_t (&text)[random_token_length + 1])
{
    // The counter's own stack address joins the seed: it differs between
    // processes even when the counter and the process id repeat.
    LARGE_INTEGER counter;
    counter.QuadPart = 0;
    QueryPerformanceCounter(&counter);
    const uint64_t count = static_cast<uint64_t>(counter.QuadPart);
    const uint32_t process_id = GetCurrentProcessId();
    const uint64_t address = reinterpret_cast<uintptr_t>(&counter);
    const uint32_t seed = static_cast<uint32_t>(count) ^ static_cast<uint32_t>(count >> 32) ^ process_id ^
                          static_cast<uint32_t>(address) ^ static_cast<uint32_t>(address >> 32);
    random_token_from_seed(seed, text);
}
