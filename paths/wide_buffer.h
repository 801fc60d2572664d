// Bounded copy and append for fixed wide buffers.
//
// A capacity counts UTF-16 code units including the terminator: a buffer of
// capacity n takes a text of at most n - 1 units. A text that does not fit
// ends the process with the internal limit stop; the buffer is never left
// unterminated and never overflows.
#pragma once

#include <stddef.h>

// Copies text into buffer. Runs front to back, one unit at a time, so text may
// lie later in the same buffer (used to drop a prefix in place).
void bounded_copy(wchar_t* buffer, size_t capacity, const wchar_t* text);

// Appends text to the string already in buffer.
void bounded_append(wchar_t* buffer, size_t capacity, const wchar_t* text);

// Appends one code unit to the string already in buffer.
void bounded_append_unit(wchar_t* buffer, size_t capacity, wchar_t unit);

// Length of a terminated wide string, in units.
size_t wide_length(const wchar_t* text);
