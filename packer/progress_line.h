// The progress line on standard error while packing: shown only when
// standard error is a terminal and --quiet was not given, redrawn in place.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Starts a progress display for total_files files of total_bytes bytes.
// shown is false for --quiet; the line also stays off when standard error
// is not a terminal.
void start_progress(bool shown, size_t total_files, uint64_t total_bytes);

// Counts bytes read so far; file_done counts one more finished file.
// Redraws at most every tenth of a second.
void advance_progress(uint64_t bytes, bool file_done);

// Replaces the line by a final summary with the payload size, ended by a
// newline (terminal only).
void finish_progress(uint64_t payload_size);

// Erases a drawn line, so that a message can take its place.
void clear_progress_line();
