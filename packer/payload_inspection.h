// Reading a packed executable back: finding its payload container and
// walking the record stream, for `voskar-pack list` and `voskar-pack extract`.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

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

// How the records are listed.
enum class record_listing {
    text,  // per record: "main" or blank, size, name; then a total line
    tsv,   // a header line "role<TAB>size<TAB>name", then one line per record
    json,  // {"records":[{"name":..,"size":..,"main":..},..],"total_size":..}
};

// Prints to out (nothing when it is null) the records of the container at
// bytes in the given form, names in UTF-8 as they are, "\" between
// components (TSV writes a control character, which only a crafted payload
// can hold, as \xHH). Fails with one line naming source when the frame is
// damaged: it does not decode, its content checksum does not match, or
// anything follows the end record before the trailer; then nothing is printed.
// json_members, when not empty, is written into the JSON object after its
// last member (",\"name\":value..." ).
void list_payload_records(const unsigned char* bytes, const container_location& container, const std::string& source,
                          FILE* out, record_listing form = record_listing::text, const std::string& json_members = "");

// The same for the packed executable at path, on standard output. Fails with
// one line when the file cannot be read, holds no container, or its frame is
// damaged.
// json_members as in list_payload_records.
void list_packed_executable(const std::string& path, record_listing form = record_listing::text,
                            const std::string& json_members = "");

// Writes every record of the packed executable at path below dir (created
// with its parents when missing), "\" read as the directory separator.
// Refuses, before writing it, a name that is empty, has an empty, "." or
// ".." component, or holds "/" or ":", and never writes through a symbolic
// link or over an existing file. Fails with one line on these and on the
// faults of list_packed_executable; a damaged frame is found before any file
// is written.
void extract_packed_executable(const std::string& path, const std::string& dir);
