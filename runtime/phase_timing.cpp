#include "runtime/phase_timing.h"

#ifdef VOSKAR_PHASE_TIMING

#include <stdio.h>

#include <windows.h>
#include <intrin.h>

namespace {

const char* const point_names[] = {"entry",       "loop_start",     "loop_end",     "child_create",
                                   "child_ended", "deletion_start", "deletion_end", "run_code",
                                   "check_start", "listing_start",  "check_end"};
const char* const span_names[] = {"decoding", "directories", "file_creation", "writing", "closing"};
const char* const counter_names[] = {"directory_calls", "deletion_rounds"};
static_assert(sizeof point_names / sizeof point_names[0] == static_cast<size_t>(phase_point::count));
static_assert(sizeof span_names / sizeof span_names[0] == static_cast<size_t>(phase_span::count));
static_assert(sizeof counter_names / sizeof counter_names[0] == static_cast<size_t>(phase_counter::count));

int64_t points[static_cast<size_t>(phase_point::count)];
uint64_t span_ticks[static_cast<size_t>(phase_span::count)];
uint64_t counters[static_cast<size_t>(phase_counter::count)];

// The counter pair read at the first point, so that spans in time-stamp
// counter ticks can be given in milliseconds at the report.
int64_t first_qpc = 0;
uint64_t first_tsc = 0;

int64_t qpc_now()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

}  // namespace

void phase_mark(phase_point point)
{
    const int64_t now = qpc_now();
    if (first_qpc == 0) {
        first_qpc = now;
        first_tsc = __rdtsc();
    }
    points[static_cast<size_t>(point)] = now;
}

uint64_t phase_clock()
{
    return __rdtsc();
}

void phase_add(phase_span span, uint64_t start)
{
    span_ticks[static_cast<size_t>(span)] += __rdtsc() - start;
}

// Milliseconds per time-stamp counter tick, from the two clocks' common run
// since the first point.
double ms_per_tick()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const int64_t qpc = qpc_now();
    const uint64_t tsc = __rdtsc();
    return tsc > first_tsc && first_qpc != 0
               ? static_cast<double>(qpc - first_qpc) * 1000.0 / static_cast<double>(frequency.QuadPart) /
                     static_cast<double>(tsc - first_tsc)
               : 0.0;
}

double phase_span_ms(phase_span span)
{
    return static_cast<double>(span_ticks[static_cast<size_t>(span)]) * ms_per_tick();
}

size_t phase_format(const char* role, char* line, size_t capacity)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double tick_ms = ms_per_tick();

    size_t used = 0;
    const auto put = [&](const char* format, const char* name, auto value) {
        if (used < capacity) {
            const int n = snprintf(line + used, capacity - used, format, name, value);
            used = n < 0 ? capacity : used + static_cast<size_t>(n);
        }
    };
    put("%s qpc_frequency=%lld", role, static_cast<long long>(frequency.QuadPart));
    for (size_t i = 0; i < static_cast<size_t>(phase_point::count); ++i) {
        if (points[i] != 0) put(" %s=%lld", point_names[i], static_cast<long long>(points[i]));
    }
    for (size_t i = 0; i < static_cast<size_t>(phase_span::count); ++i) {
        put(" %s_ms=%.3f", span_names[i], static_cast<double>(span_ticks[i]) * tick_ms);
    }
    for (size_t i = 0; i < static_cast<size_t>(phase_counter::count); ++i) {
        put(" %s=%llu", counter_names[i], static_cast<unsigned long long>(counters[i]));
    }
    if (used >= capacity) {
        line[0] = 0;
        return 0;
    }
    return used;
}

void phase_count(phase_counter counter)
{
    ++counters[static_cast<size_t>(counter)];
}

void phase_report(const char* role)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"VOSKAR_PHASE_REPORT", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    char line[1024];
    size_t used = phase_format(role, line, sizeof line - 1);
    if (used == 0) {
        return;
    }
    line[used++] = '\n';
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(used), &written, nullptr);
    CloseHandle(file);
}

#endif
