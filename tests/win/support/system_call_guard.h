// Puts the whole system-call table back as it was when a test ends, whatever
// the test replaced in it.
#pragma once

#include "runtime/system_calls.h"

struct system_call_guard {
    system_call_table saved = system_calls;
    ~system_call_guard()
    {
        system_calls = saved;
    }
};
