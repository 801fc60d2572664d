// Reading a packed executable back: finding its payload container and
// walking the record stream, for `voskar-pack list` and `voskar-pack extract`.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// Where the container lies in a file's bytes.
struct container_location {
    uint64_t offset;  // of the "ZQY" header
    uint64_t size;    // payload_size: header, frame and trailer
};

// Finds the container: a place where "ZQY" is followed by one whole
// Zstandard frame, two zero bytes and a 64-bit little-endian value equal to
// its own offset from the "ZQY". Returns false when the bytes hold none.
bool find_payload_container(const unsigned char* bytes, size_t count, container_location* found);

// How list_packed_executable prints.
enum class record_listing {
    text,  // per record: "main" or blank, size, name; then a total line
    tsv,   // a header line "role<TAB>size<TAB>name", then one line per record
    json,  // {"records":[{"name":..,"size":..,"main":..},..],"total_size":..}
};

// Prints the records of the packed executable at path in the given form,
// names in UTF-8 as they are, "\" between components (TSV writes a
// control character, which only a crafted payload can hold, as \xHH).
// Fails with one line when the file cannot be read, holds no container, or
// the record stream is damaged; then nothing is printed on standard output.
void list_packed_executable(const std::string& path, record_listing form = record_listing::text);

// Writes every record of the packed executable at path below dir (created
// with its parents when missing), "\" read as the directory separator.
// Refuses, before writing it, a name that is empty, has an empty, "." or
// ".." component, or holds "/" or ":", and never writes through a symbolic
// link or over an existing file. Fails with one line on these and on the
// faults of list_packed_executable.
void extract_packed_executable(const std::string& path, const std::string& dir);
