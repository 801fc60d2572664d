// Phase timestamps for the benchmarks, compiled in only when the launcher is
// built with VOSKAR_PHASE_TIMING (the bench kit); every macro below is empty
// otherwise, so the shipped launcher makes no extra call.
//
// Points are absolute QueryPerformanceCounter values, comparable across the
// processes of one run; spans add up the time spent in one kind of call, read
// from the time-stamp counter (a few nanoseconds per read, so timing every
// chunk does not move what is timed). With VOSKAR_PHASE_REPORT naming a file,
// phase_report appends one line per process to it:
//   <role> qpc_frequency=<f> <point>=<qpc ticks> ... <span>_ms=<ms> ... <counter>=<n> ...
#pragma once

#include <stddef.h>
#include <stdint.h>

enum class phase_point {
    entry,
    loop_start,
    loop_end,
    child_create,
    child_ended,
    deletion_start,
    deletion_end,
    run_code,
    check_start,    // a cache start: before the cache manifest is read
    listing_start,  // the cache check itself, from its first listing
    check_end,      // the check done and its repairs, if any
    count
};
enum class phase_span { decoding, directories, file_creation, writing, closing, count };
enum class phase_counter { directory_calls, deletion_rounds, count };

#ifdef VOSKAR_PHASE_TIMING

// Records the current time for the point (the last call wins).
void phase_mark(phase_point point);
// A span's start, and its end: adds the time since start to the span.
uint64_t phase_clock();
void phase_add(phase_span span, uint64_t start);
// Counts one event.
void phase_count(phase_counter counter);
// The time added to span so far, in milliseconds.
double phase_span_ms(phase_span span);
// This process's line under role, without a line end, into line; returns its
// length, or 0 (and an empty line) when it does not fit.
size_t phase_format(const char* role, char* line, size_t capacity);
// Appends this process's line, under role, to the file in VOSKAR_PHASE_REPORT.
void phase_report(const char* role);

#define PHASE_MARK(point) phase_mark(phase_point::point)
#define PHASE_SPAN_START(name) const uint64_t name = phase_clock()
#define PHASE_SPAN_END(span, name) phase_add(phase_span::span, name)
#define PHASE_COUNT(counter) phase_count(phase_counter::counter)
#define PHASE_REPORT(role) phase_report(role)

#else

#define PHASE_MARK(point) ((void)0)
#define PHASE_SPAN_START(name) ((void)0)
#define PHASE_SPAN_END(span, name) ((void)0)
#define PHASE_COUNT(counter) ((void)0)
#define PHASE_REPORT(role) ((void)0)

#endif
