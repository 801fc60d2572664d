// Sweep benchmark (Windows side; runs under Wine through scripts/wine-run):
// what the sweep of dead runs costs a run when nothing is stale, measured in
// this process on the launcher's own sweep_stale_runs, against the same loop
// without it. The temporary directory is laid out as a used one may be:
// <others> unrelated files and directories, and <live> directories of runs
// whose launcher is alive (this process), which the sweep must list and test
// but leave.
//
//   bench_sweep <calls> <scratch dir> <others> <live>
//
// Prints the median and minimum time of one call, and of one pass of the
// same loop without the call (the clock and loop alone).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/cleanup/stale_run_sweep.h"
#include "tests/win/support/support.h"

namespace {

const wchar_t default_template[] = L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";

double now_ms()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

struct timing {
    double median_ms;
    double min_ms;
};

timing summarise(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return {n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2, times.front()};
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    try {
        if (argc != 5) {
            fprintf(stderr, "usage: bench_sweep <calls> <scratch dir> <others> <live>\n");
            return 2;
        }
        const unsigned calls = static_cast<unsigned>(wcstoul(argv[1], nullptr, 10));
        const std::wstring temp = argv[2];
        const unsigned others = static_cast<unsigned>(wcstoul(argv[3], nullptr, 10));
        const unsigned live = static_cast<unsigned>(wcstoul(argv[4], nullptr, 10));
        if (calls == 0) throw std::runtime_error("<calls> must be a positive number");
        remove_tree(temp);
        make_directories(temp);
        const std::wstring pid = std::to_wstring(GetCurrentProcessId());
        for (unsigned i = 0; i < others; ++i) {
            const std::wstring name = temp + L"\\other" + std::to_wstring(i);
            if (i % 2 == 0)
                write_file_bytes(name + L".tmp", "x");
            else
                make_directories(name);
        }
        for (unsigned i = 0; i < live; ++i) {
            wchar_t micro[8];
            swprintf(micro, 8, L"%06u", i);
            make_directories(temp + L"\\onefile_" + pid + L"_" + micro + L"_LiveLiveLiv\\sub");
        }
        const std::wstring own = temp + L"\\onefile_" + pid + L"_999999_OwnOwnOwnOw";
        const size_t entries = list_tree(temp).size();

        std::vector<double> with_sweep, without;
        for (unsigned i = 0; i < calls; ++i) {
            double start = now_ms();
            sweep_stale_runs(own.c_str(), default_template);
            with_sweep.push_back(now_ms() - start);
            start = now_ms();
            without.push_back(now_ms() - start);
        }
        if (list_tree(temp).size() != entries) throw std::runtime_error("the sweep removed something it must leave");
        remove_tree(temp);

        const timing a = summarise(with_sweep);
        const timing b = summarise(without);
        printf("Sweep when nothing is stale (Windows side, in process): %u calls; TEMP with %u other entries "
               "and %u live runs' directories\n",
               calls, others, live);
        printf("%-26s %10s %10s\n", "", "median ms", "min ms");
        printf("%-26s %10.3f %10.3f\n", "sweep_stale_runs", a.median_ms, a.min_ms);
        printf("%-26s %10.3f %10.3f\n", "without it", b.median_ms, b.min_ms);
        return 0;
    } catch (const std::exception& error) {
        fprintf(stderr, "bench_sweep: %s\n", error.what());
        return 1;
    }
}
