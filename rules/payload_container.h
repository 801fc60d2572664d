// Finding the payload container in a packed executable's bytes: what packing
// checks an input against (a packed executable among the files) and what
// the read-back lists and extracts from. Reads bytes only.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Where the container lies in a file's bytes.
struct container_location {
    uint64_t offset;  // of the "ZQY" header
    uint64_t size;    // payload_size: header, frame and trailer
};

// Finds the container: a place where "ZQY" is followed, some bytes on, by
// two zero bytes and a 64-bit little-endian value equal to its own offset
// from the "ZQY". Of several, the last one whose bytes in between hold
// exactly one whole Zstandard frame (by its block headers, not decoded);
// when none does, the last one, whose frame then reads as damaged. Returns
// false when the bytes hold none. Time linear in count.
bool find_payload_container(const unsigned char* bytes, size_t count, container_location* found);
