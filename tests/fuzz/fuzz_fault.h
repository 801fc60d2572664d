// How a fault ends one fuzz input instead of the process: the fatal reports
// of the launcher core and voskar-pack's fail() are replaced, in fuzz builds,
// by functions that record which fault it was and throw fuzz_fault, which the
// target catches.
#pragma once

enum class fault_kind { none, decode_failed, out_of_memory, limit_stop, tool_failure, other };

struct fuzz_fault {
    fault_kind kind;
};

// Throws fuzz_fault{kind}.
[[noreturn]] void raise_fuzz_fault(fault_kind kind);
