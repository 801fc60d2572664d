// Fuzz-build stand-ins for the launcher's fatal reports and voskar-pack's
// failure functions: each throws fuzz_fault (fuzz_fault.h) instead of ending
// the process, so one input's fault never stops the fuzzer.
#include <stdarg.h>
#include <stdio.h>

#include "diagnostics/fatal.h"
#include "packer/host/tool_failure.h"
#include "tests/fuzz/fuzz_fault.h"

void raise_fuzz_fault(fault_kind kind)
{
    throw fuzz_fault{kind};
}

void internal_limit_stop()
{
    raise_fuzz_fault(fault_kind::limit_stop);
}

void fatal_decode_failed()
{
    raise_fuzz_fault(fault_kind::decode_failed);
}

void fatal_out_of_memory()
{
    raise_fuzz_fault(fault_kind::out_of_memory);
}

void fatal_message(const char*)
{
    raise_fuzz_fault(fault_kind::other);
}

void fail(const char* format, ...)
{
    // Formatted all the same: the message's arguments are part of what is
    // tried.
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    raise_fuzz_fault(fault_kind::tool_failure);
}

void fail_usage(const char*, ...)
{
    raise_fuzz_fault(fault_kind::tool_failure);
}

void warn(const char*, ...) { }

// The fuzzed listings make nothing to undo.
void set_failure_cleanup(void (*)()) { }
