// Running benchmark (Windows side; runs under Wine through scripts/wine-run).
// Starts each packed executable <runs> times, each time with a TEMP of its
// own (so every run unpacks into a fresh directory, which must be gone
// afterwards), and prints one line per executable:
// - median and minimum wall time of a run, from CreateProcessW until the
//   extracting instance has ended (unpacking, the nested instance, clean-up);
// - the extracting instance's peak working set and peak pagefile usage, read
//   from its process handle after it has ended;
// - the same for the nested instance, as bench_main.dll reports them from
//   inside run_code (BENCH_MEMORY_REPORT), the highest over the runs.
// Under Wine the counters of an ended process are not to be had (they read as
// zeros, or as whatever the process held while it was being torn down), so
// there, and wherever they read as zeros, a few more runs, not timed, sample
// the extracting instance every millisecond while it runs; the table says so.
//
//   bench_run <runs> <scratch dir> <label>=<exe> ...
//
// A run that fails (exit status not 0, files left in its TEMP, no memory
// report) ends the benchmark with status 1.
#include <windows.h>
#include <psapi.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/win/support/support.h"

namespace {

// Sampled runs where the counters of an ended process cannot be read.
constexpr unsigned sampled_runs = 3;

bool running_under_wine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct memory {
    uint64_t peak_working_set = 0;
    uint64_t peak_pagefile = 0;
};

struct run_result {
    double ms = 0;
    memory extracting;
    memory nested;
};

struct payload_result {
    std::wstring label;
    double median_ms = 0;
    double min_ms = 0;
    memory extracting;
    memory nested;
    bool sampled = false;
};

void keep_max(memory& into, const memory& m)
{
    into.peak_working_set = std::max(into.peak_working_set, m.peak_working_set);
    into.peak_pagefile = std::max(into.peak_pagefile, m.peak_pagefile);
}

memory process_memory(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) {
        return {};
    }
    return {counters.PeakWorkingSetSize, counters.PeakPagefileUsage};
}

double now_ms()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

memory read_nested_report(const std::wstring& path)
{
    const std::string text = read_file_bytes(path);
    unsigned long long working_set = 0, pagefile = 0;
    if (sscanf(text.c_str(), "%llu %llu", &working_set, &pagefile) != 2) {
        throw std::runtime_error("unreadable memory report " + to_utf8(path));
    }
    return {working_set, pagefile};
}

// One run in <dir>: <dir>\temp is its TEMP, <dir>\nested-memory.txt the
// nested instance's report.
run_result run_once(const std::wstring& exe, const std::wstring& dir, bool sample)
{
    const std::wstring temp = dir + L"\\temp";
    const std::wstring report = dir + L"\\nested-memory.txt";
    remove_tree(dir);
    make_directories(temp);
    env_changes env = temp_env(temp);
    env.push_back(env_set(L"BENCH_MEMORY_REPORT", report));
    run_options options;
    options.handles = std_handles::none;

    run_result result;
    const double start = now_ms();
    running_process child = start_process(exe, quote_argument(exe), env, {}, options);
    if (sample) {
        while (WaitForSingleObject(child.process, 1) == WAIT_TIMEOUT) {
            keep_max(result.extracting, process_memory(child.process));
        }
    }
    const process_result ended = wait_process(child);
    result.ms = now_ms() - start;
    if (!sample) {
        result.extracting = process_memory(child.process);
    }

    if (ended.exit_code != 0) {
        throw std::runtime_error(to_utf8(exe) + " ended with status " + std::to_string(ended.exit_code));
    }
    const std::vector<std::wstring> left = list_tree(temp);
    if (!left.empty()) {
        throw std::runtime_error(to_utf8(exe) + " left " + to_utf8(left.front()) + " in its TEMP");
    }
    result.nested = read_nested_report(report);
    remove_tree(dir);
    return result;
}

payload_result bench_payload(const std::wstring& label, const std::wstring& exe, const std::wstring& dir,
                             unsigned runs)
{
    payload_result result;
    result.label = label;
    std::vector<double> times;
    bool counters_after_end = false;
    for (unsigned i = 0; i < runs; ++i) {
        const run_result r = run_once(exe, dir, false);
        times.push_back(r.ms);
        keep_max(result.extracting, r.extracting);
        keep_max(result.nested, r.nested);
        counters_after_end = counters_after_end || r.extracting.peak_working_set != 0;
    }
    if (running_under_wine() || !counters_after_end) {
        result.sampled = true;
        result.extracting = {};
        for (unsigned i = 0; i < sampled_runs; ++i) {
            const run_result r = run_once(exe, dir, true);
            keep_max(result.extracting, r.extracting);
            keep_max(result.nested, r.nested);
        }
    }
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    result.median_ms = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    result.min_ms = times.front();
    return result;
}

double mib(uint64_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: bench_run <runs> <scratch dir> <label>=<exe> ...\n");
        return 2;
    }
    const unsigned runs = static_cast<unsigned>(wcstoul(argv[1], nullptr, 10));
    if (runs == 0) {
        fprintf(stderr, "bench_run: <runs> must be a positive number\n");
        return 2;
    }
    const std::wstring scratch = argv[2];
    try {
        std::vector<payload_result> results;
        for (int i = 3; i < argc; ++i) {
            const std::wstring argument = argv[i];
            const size_t eq = argument.find(L'=');
            if (eq == std::wstring::npos) {
                fprintf(stderr, "bench_run: expected <label>=<exe>, got %ls\n", argv[i]);
                return 2;
            }
            results.push_back(bench_payload(argument.substr(0, eq), argument.substr(eq + 1),
                                            scratch + L"\\" + std::to_wstring(i - 2), runs));
        }
        remove_tree(scratch);

        printf("Running (Windows side): %u runs per executable, each with its own TEMP\n", runs);
        printf("%-26s %10s %10s %14s %14s %14s %14s\n", "payload", "median ms", "min ms", "extr. WS MiB",
               "extr. PF MiB", "nested WS MiB", "nested PF MiB");
        bool any_sampled = false;
        for (const payload_result& r : results) {
            printf("%-26s %10.1f %10.1f %13.1f%s %13.1f%s %14.1f %14.1f\n", to_utf8(r.label).c_str(), r.median_ms,
                   r.min_ms, mib(r.extracting.peak_working_set), r.sampled ? "*" : " ",
                   mib(r.extracting.peak_pagefile), r.sampled ? "*" : " ", mib(r.nested.peak_working_set),
                   mib(r.nested.peak_pagefile));
            any_sampled = any_sampled || r.sampled;
        }
        printf("Wall time: CreateProcessW until the extracting instance has ended (unpacking, nested\n"
               "instance, clean-up). WS: peak working set; PF: peak pagefile usage (committed private\n"
               "memory); highest over the runs.\n");
        if (any_sampled) {
            printf("* sampled every millisecond over %u more runs: the counters of an ended process cannot be\n"
                   "  read here. Wine also gives the current pagefile usage for the peak one, so the nested PF\n"
                   "  is then what run_code sees when it starts.\n",
                   sampled_runs);
        }
    } catch (const std::exception& error) {
        fprintf(stderr, "bench_run: %s\n", error.what());
        return 1;
    }
    return 0;
}
