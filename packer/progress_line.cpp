#include "packer/progress_line.h"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

namespace {

struct progress_state {
    bool shown;            // drawing at all
    bool drawn;            // a line is on the terminal now
    size_t total_files;
    uint64_t total_bytes;
    size_t done_files;
    uint64_t done_bytes;
    double last_draw;      // monotonic seconds of the last redraw
};

progress_state progress;

double monotonic_seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

double mebibytes(uint64_t bytes)
{
    return bytes / (1024.0 * 1024.0);
}

void draw()
{
    int percent = progress.total_bytes ? (int)(progress.done_bytes * 100 / progress.total_bytes) : 100;
    fprintf(stderr, "\r\033[Kvoskar-pack: packing %zu/%zu files, %.1f/%.1f MiB (%d%%)",
            progress.done_files, progress.total_files, mebibytes(progress.done_bytes),
            mebibytes(progress.total_bytes), percent);
    fflush(stderr);
    progress.drawn = true;
    progress.last_draw = monotonic_seconds();
}

}  // namespace

void start_progress(bool shown, size_t total_files, uint64_t total_bytes)
{
    progress = progress_state{};
    progress.shown = shown && isatty(STDERR_FILENO);
    progress.total_files = total_files;
    progress.total_bytes = total_bytes;
    if (progress.shown)
        draw();
}

void advance_progress(uint64_t bytes, bool file_done)
{
    progress.done_bytes += bytes;
    if (file_done)
        ++progress.done_files;
    if (progress.shown && monotonic_seconds() - progress.last_draw >= 0.1)
        draw();
}

void finish_progress(uint64_t payload_size)
{
    if (!progress.shown)
        return;
    fprintf(stderr, "\r\033[Kvoskar-pack: packed %zu files, %.1f MiB into a payload of %.1f MiB\n",
            progress.total_files, mebibytes(progress.total_bytes), mebibytes(payload_size));
    fflush(stderr);
    progress.drawn = false;
    progress.shown = false;
}

void clear_progress_line()
{
    if (!progress.drawn)
        return;
    fputs("\r\033[K", stderr);
    progress.drawn = false;
}
