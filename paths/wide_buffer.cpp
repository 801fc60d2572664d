#include "paths/wide_buffer.h"

#include "diagnostics/fatal.h"

size_t wide_length(const wchar_t* text)
{
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

void bounded_copy(wchar_t* buffer, size_t capacity, const wchar_t* text)
{
    // Front to back, one unit at a time: a source later in the same buffer is
    // always read before the write position reaches it.
    for (size_t i = 0;; ++i) {
        const wchar_t unit = text[i];
        if (unit == 0) {
            if (i >= capacity) {
                internal_limit_stop();
            }
            buffer[i] = 0;
            return;
        }
        if (i + 1 >= capacity) {
            // No room left for this unit and a terminator after it.
            if (capacity != 0) {
                buffer[capacity - 1] = 0;
            }
            internal_limit_stop();
        }
        buffer[i] = unit;
    }
}

void bounded_append(wchar_t* buffer, size_t capacity, const wchar_t* text)
{
    const size_t used = wide_length(buffer);
    if (used >= capacity) {
        internal_limit_stop();
    }
    bounded_copy(buffer + used, capacity - used, text);
}

void bounded_append_unit(wchar_t* buffer, size_t capacity, wchar_t unit)
{
    const size_t used = wide_length(buffer);
    if (used + 2 > capacity) {
        internal_limit_stop();
    }
    buffer[used] = unit;
    buffer[used + 1] = 0;
}
