// The record stream's fields read off the process-global payload stream, as
// the record loop consumes them. Any fault of the stream ends the process
// with the decode failure (payload/payload_stream.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

// Reads the next record name into name (capacity units, terminator
// included), one 2-byte unit at a time, up to and including its 0 unit.
// Returns false for the end record (a first unit of 0). A name that does not
// fit with its terminator, and one that would lead outside the extraction
// directory (record_name_rule.h), is the decode failure; no unit is stored
// past the buffer.
bool read_record_name(wchar_t* name, size_t capacity);

// Reads a record's 8-byte size.
uint64_t read_record_size();
