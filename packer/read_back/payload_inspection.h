// Reading a packed executable back: finding its payload container and
// walking the record stream, for `voskar-pack list` and `voskar-pack extract`.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "rules/payload_container.h"

// How the records are listed.
enum class record_listing {
    text,  // per record: "main" or blank, size, name; then a total line
    tsv,   // a header line "role<TAB>size<TAB>name", then one line per record
    json,  // {"records":[{"name":..,"size":..,"main":..},..],"total_size":..}
};

// Prints to out (nothing when it is null) the records of the container at
// bytes in the given form, names as shown_record_name writes them (UTF-8,
// "\" between components, units that could break or disguise a line as
// \u{HEX}; JSON escapes them its own way). Fails with one line naming source
// when the frame is damaged: it does not decode, its content checksum does
// not match, or anything follows the end record before the trailer; then
// nothing is printed.
// json_members, when not empty, is written into the JSON object after its
// last member (",\"name\":value..." ).
void list_payload_records(const unsigned char* bytes, const container_location& container, const std::string& source,
                          FILE* out, record_listing form = record_listing::text,
                          const std::string& json_members = "");

// The same for the packed executable at path, on standard output. Fails with
// one line when the file cannot be read, holds no container, or its frame is
// damaged.
// json_members as in list_payload_records.
void list_packed_executable(const std::string& path, record_listing form = record_listing::text,
                            const std::string& json_members = "");

// Writes every record of the packed executable at path below dir (created
// with its parents when missing), "\" read as the directory separator.
// Before anything is written, the whole frame is checked and every name:
// refused are a name that is empty or has an empty, "." or ".." component
// or one holding "/" or ":", a component that Windows cannot hold as a
// file name (windows_name_fault: device names such as NUL or CONOUT$ with
// or without an extension, a trailing dot or blank, ...), two names that
// Windows sees as one file, and a file whose name another record needs as
// a directory; on every host, as voskar-pack packs none of them. Never
// writes through a symbolic link or over an existing file. Fails with one
// line on these and on the faults of list_packed_executable.
void extract_packed_executable(const std::string& path, const std::string& dir);
