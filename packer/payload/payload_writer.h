// Writes the payload container: "ZQ", "Y", one Zstandard frame holding the
// record stream, two zero bytes, and the 64-bit little-endian offset of that
// last field (payload_size - 8). Files are read and compressed as they go,
// so memory stays bounded whatever the size of the application.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "packer/inputs/record_collection.h"
#include "rules/manifest_format.h"

// Largest window the launcher's decoder accepts with its default limit
// (2^27 + 1 bytes): frames never use a larger one.
inline constexpr int largest_window_log = 27;

// The window the frames may declare, which is what the launcher's decoder
// holds while it unpacks: at most this many MiB (--window), a power of two;
// a level that picks a smaller window keeps its own.
inline constexpr int default_window_mib = 4;
inline constexpr int largest_window_mib = 1 << (largest_window_log - 20);

inline constexpr int default_compression_level = 19;
inline constexpr int lowest_compression_level = 1;
inline constexpr int highest_compression_level = 22;

struct compression_settings {
    int level;                            // lowest_compression_level .. highest_compression_level
    int workers;                          // libzstd worker threads, at least 1; the output does not depend on it
    int window_mib = default_window_mib;  // a power of two, 1 .. largest_window_mib
};

// The digest of one record's contents, as the manifest holds it.
struct record_digest {
    unsigned char bytes[content_digest_size];
};

// Writes the container for records to path, creating or truncating it, and,
// when digests is given, the content digest of each record into it (in
// record order) from the same read. Fails with one line when a file cannot be
// read, changed size since it was collected, or the output cannot be written.
// Returns payload_size.
uint64_t write_payload_container(const std::string& path, const std::vector<pack_record>& records,
                                 const compression_settings& settings, std::vector<record_digest>* digests = nullptr);
