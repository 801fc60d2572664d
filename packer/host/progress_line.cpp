#include "packer/host/progress_line.h"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

namespace {

struct progress_state {
    bool shown;  // drawing at all
    bool drawn;  // a line is on the terminal now
    size_t total_files;
    uint64_t total_bytes;
    size_t done_files;
    uint64_t done_bytes;        // read from the files
    uint64_t compressed_bytes;  // of the input, taken through the compressor
    double last_draw;           // monotonic seconds of the last redraw
};

progress_state progress;

double monotonic_seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

const char* files_word(size_t count)
{
    return count == 1 ? "file" : "files";
}

// By the bytes compressed: at slow levels the compressor's workers lag far
// behind reading, and most of the time goes after the last file is read.
// Short enough for an 80-column terminal, where a wrapped line would not be
// redrawn in place.
void draw()
{
    int percent =
        progress.total_bytes ? static_cast<int>(progress.compressed_bytes * 100 / progress.total_bytes) : 100;
    fprintf(stderr, "\r\033[Kvoskar-pack: %zu/%zu %s read, %s of %s compressed (%d%%)", progress.done_files,
            progress.total_files, files_word(progress.total_files), readable_size(progress.compressed_bytes).c_str(),
            readable_size(progress.total_bytes).c_str(), percent);
    fflush(stderr);
    progress.drawn = true;
    progress.last_draw = monotonic_seconds();
}

}  // namespace

std::string readable_size(uint64_t bytes)
{
    static const char* const units[] = {"KiB", "MiB", "GiB"};
    char text[32];
    if (bytes < 1024) {
        snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
        return text;
    }
    double value = bytes / 1024.0;
    int unit = 0;
    // 1023.5 KiB would print as "1024 KiB": move up before rounding does.
    while (unit < 2 && value >= 1023.5) {
        value /= 1024.0;
        ++unit;
    }
    const char* format = value < 9.995 ? "%.2f %s" : value < 99.95 ? "%.1f %s" : "%.0f %s";
    snprintf(text, sizeof text, format, value, units[unit]);
    return text;
}

std::string compression_ratio(uint64_t input_bytes, uint64_t payload_bytes)
{
    if (payload_bytes == 0) return "-";
    char text[32];
    snprintf(text, sizeof text, "%.2f:1", static_cast<double>(input_bytes) / static_cast<double>(payload_bytes));
    return text;
}

void start_progress(bool shown, size_t total_files, uint64_t total_bytes)
{
    progress = progress_state{};
    progress.shown = shown && isatty(STDERR_FILENO);
    progress.total_files = total_files;
    progress.total_bytes = total_bytes;
    if (progress.shown) draw();
}

void advance_progress(uint64_t bytes, bool file_done)
{
    progress.done_bytes += bytes;
    if (file_done) ++progress.done_files;
    if (progress.shown && monotonic_seconds() - progress.last_draw >= 0.1) draw();
}

void advance_compression(uint64_t consumed)
{
    // The count includes the record names and sizes; the line counts file data.
    progress.compressed_bytes = consumed < progress.total_bytes ? consumed : progress.total_bytes;
    if (progress.shown && monotonic_seconds() - progress.last_draw >= 0.1) draw();
}

void finish_progress(uint64_t payload_size)
{
    if (!progress.shown) return;
    fprintf(stderr, "\r\033[Kvoskar-pack: packed %zu %s, %s into a payload of %s (ratio %s)\n", progress.total_files,
            files_word(progress.total_files), readable_size(progress.total_bytes).c_str(),
            readable_size(payload_size).c_str(), compression_ratio(progress.total_bytes, payload_size).c_str());
    fflush(stderr);
    progress.drawn = false;
    progress.shown = false;
}

void clear_progress_line()
{
    if (!progress.drawn) return;
    fputs("\r\033[K", stderr);
    progress.drawn = false;
}
