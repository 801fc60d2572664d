// The payload container and the record stream inside it, shared by the
// launcher and the packer so the two cannot drift. No platform headers here.
//
// Container: "ZQ", "Y", one Zstandard frame holding the record stream, two zero
// bytes, then the unsigned 64-bit little-endian value payload_size - 8.
// Record stream: records of { name: n >= 1 UTF-16LE units and a 0 unit;
// size: u64 LE; data: size bytes }, ended by a single 0 unit (the end record).
// Names are paths relative to the extraction directory with "\" separators;
// the first record is the main program DLL.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr unsigned char payload_header[3] = {'Z', 'Q', 'Y'};
inline constexpr size_t payload_header_size = 3;
// Two zero bytes and the 64-bit offset of that offset field.
inline constexpr size_t payload_trailer_size = 10;

// Units of a record name, or of a record path, with the terminator.
inline constexpr size_t record_path_capacity = 4096;

// Largest piece of file data moved from the stream to a file at once.
inline constexpr size_t record_chunk_size = 32768;
