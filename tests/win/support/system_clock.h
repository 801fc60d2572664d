// The system clock the launcher's clock tokens come from, for tests that take
// a reading just before and one just after what they check.
#pragma once

#include <stdint.h>

#include <windows.h>

// Now, in 100 ns ticks since 1601 (GetSystemTimeAsFileTime).
inline int64_t clock_ticks()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}
