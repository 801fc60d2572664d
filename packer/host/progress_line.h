// The progress line on standard error while packing: files read and bytes
// compressed, shown only when standard error is a terminal and --quiet was
// not given, redrawn in place.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// bytes as people read it: "512 B", then KiB, MiB or GiB with three
// significant digits ("1.50 KiB", "17.3 MiB", "204 MiB").
std::string readable_size(uint64_t bytes);

// How many times smaller the payload is than its input: "3.61:1"; "-" when
// the payload is empty.
std::string compression_ratio(uint64_t input_bytes, uint64_t payload_bytes);

// Starts a progress display for total_files files of total_bytes bytes.
// shown is false for --quiet; the line also stays off when standard error
// is not a terminal.
void start_progress(bool shown, size_t total_files, uint64_t total_bytes);

// Counts bytes read so far; file_done counts one more finished file.
// Redraws at most every tenth of a second.
void advance_progress(uint64_t bytes, bool file_done);

// Sets how much of the record stream the compressor has taken through so
// far (its consumed count), which the line shows against the total; redraws
// as advance_progress does.
void advance_compression(uint64_t consumed);

// Replaces the line by a final summary with the payload size and the
// compression ratio, ended by a newline (terminal only).
void finish_progress(uint64_t payload_size);

// Erases a drawn line, so that a message can take its place.
void clear_progress_line();
