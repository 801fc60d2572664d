// Running benchmark (Windows side; runs under Wine through scripts/wine-run).
// Runs groups of programs that do the same work (a packed launcher, its
// timing build, the floor) in alternating pairs, so that every figure can be
// a ratio of two runs made side by side, and writes one JSON line per run for
// bench/report.py:
//
//   bench_run <pairs> <scratch dir> <results file> <plan file>
//
// Each plan line is tab-separated: a group name, its mode ("time" or
// "time+memory"), then name, program and argument text for each variant:
//   <group> \t <mode> \t <name> \t <exe> \t <args> \t <name> \t <exe> \t <args> ...
// A mode may end in "/<n>": that group runs n rounds instead of <pairs>; a
// "+keep" after the mode lets its runs leave files in their TEMP.
// A group runs every variant once as a warm-up, then <pairs> rounds of all
// its variants, the order reversed every other round. With "+memory", three
// more runs per variant sample the process every millisecond for its peak
// working set and pagefile usage (the counters of an ended process cannot be
// read under Wine).
//
// Every run starts in a directory of its own, with an empty TEMP of its own
// below it, which must be empty again
// afterwards; VOSKAR_PHASE_REPORT names the file that the timing build, the
// floor and its child append their timestamps to, BENCH_MEMORY_REPORT the
// file where bench_main.dll puts the nested instance's own counters. A run
// that fails (exit status not 0, files left in its TEMP) ends the benchmark
// with status 1.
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

constexpr unsigned sampled_runs = 3;

struct variant {
    std::wstring name;
    std::wstring exe;
    std::wstring args;
};

struct group {
    std::wstring name;
    bool memory = false;
    bool keeps = false;  // "+keep": a run may leave files in its TEMP (a cache made there)
    int rounds = 0;      // 0: as many as the command line says
    std::vector<variant> variants;
};

int64_t qpc()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

std::vector<std::wstring> split(const std::wstring& line, wchar_t separator)
{
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end - start));
        if (end == std::wstring::npos) return fields;
        start = end + 1;
    }
}

std::vector<group> read_plan(const std::wstring& path)
{
    std::vector<group> groups;
    for (std::wstring line : split(from_utf8(read_file_bytes(path)), L'\n')) {
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.empty()) continue;
        const std::vector<std::wstring> fields = split(line, L'\t');
        if (fields.size() < 5 || (fields.size() - 2) % 3 != 0) {
            throw std::runtime_error("bad plan line: " + to_utf8(line));
        }
        group g;
        g.name = fields[0];
        // "<mode>/<n>": this group runs n rounds instead of <pairs>.
        const size_t slash = fields[1].find(L'/');
        g.keeps = fields[1].find(L"+keep") != std::wstring::npos;
        std::wstring mode = fields[1].substr(0, slash);
        if (g.keeps && mode.size() > 5 && mode.compare(mode.size() - 5, 5, L"+keep") == 0)
            mode.resize(mode.size() - 5);
        g.memory = mode == L"time+memory";
        if (slash != std::wstring::npos) g.rounds = _wtoi(fields[1].c_str() + slash + 1);
        for (size_t i = 2; i < fields.size(); i += 3) g.variants.push_back({fields[i], fields[i + 1], fields[i + 2]});
        groups.push_back(g);
    }
    return groups;
}

// JSON string text of a UTF-8 string (quotes, backslashes and control
// characters escaped).
std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

struct peaks {
    uint64_t working_set = 0;
    uint64_t pagefile = 0;
};

void keep_peak(peaks& into, HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(process, &counters, sizeof counters)) {
        into.working_set = std::max<uint64_t>(into.working_set, counters.PeakWorkingSetSize);
        into.working_set = std::max<uint64_t>(into.working_set, counters.WorkingSetSize);
        into.pagefile = std::max<uint64_t>(into.pagefile, counters.PeakPagefileUsage);
        into.pagefile = std::max<uint64_t>(into.pagefile, counters.PagefileUsage);
    }
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// One run of v in dir; returns its JSON line.
std::string run_once(const group& g, const variant& v, const std::wstring& dir, int round, bool sample)
{
    const std::wstring temp = dir + L"\\temp";
    const std::wstring phases = dir + L"\\phases.txt";
    const std::wstring nested_memory = dir + L"\\nested-memory.txt";
    remove_tree(dir);
    make_directories(temp);
    // Set here and inherited: the runner of the tests would add its job
    // object, pipes and current-directory canary to the time measured.
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"VOSKAR_PHASE_REPORT", phases.c_str());
    SetEnvironmentVariableW(L"BENCH_MEMORY_REPORT", nested_memory.c_str());
    std::wstring command = quote_argument(v.exe);
    if (!v.args.empty()) command += L" " + v.args;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // no standard handles at all
    PROCESS_INFORMATION process = {};

    peaks peak;
    const int64_t t0 = qpc();
    if (!CreateProcessW(v.exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &startup,
                        &process)) {
        throw std::runtime_error("cannot start " + to_utf8(v.exe) + ": error " + std::to_string(GetLastError()));
    }
    if (sample) {
        while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) keep_peak(peak, process.hProcess);
    }
    if (WaitForSingleObject(process.hProcess, 600000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        throw std::runtime_error(to_utf8(v.exe) + " did not end within 10 minutes");
    }
    const int64_t t1 = qpc();
    DWORD exit_code = 1;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    if (exit_code != 0) {
        throw std::runtime_error(to_utf8(v.exe) + " ended with status " + std::to_string(exit_code));
    }
    const std::vector<std::wstring> left = list_tree(temp);
    if (!left.empty() && !g.keeps) {
        throw std::runtime_error(to_utf8(v.exe) + " left " + to_utf8(left.front()) + " in its TEMP");
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::string line = "{\"group\":" + json_string(to_utf8(g.name)) + ",\"variant\":" + json_string(to_utf8(v.name)) +
                       ",\"round\":" + std::to_string(round) + ",\"sampled\":" + (sample ? "true" : "false") +
                       ",\"qpc_frequency\":" + std::to_string(frequency.QuadPart) + ",\"t0\":" + std::to_string(t0) +
                       ",\"t1\":" + std::to_string(t1);
    if (sample) {
        line += ",\"peak_working_set\":" + std::to_string(peak.working_set) +
                ",\"peak_pagefile\":" + std::to_string(peak.pagefile);
    }
    line += ",\"reports\":[";
    if (path_exists(phases)) {
        bool first = true;
        for (std::string report : split_lines(read_file_bytes(phases))) {
            line += (first ? "" : ",") + json_string(report);
            first = false;
        }
    }
    line += "]";
    if (path_exists(nested_memory)) line += ",\"nested_memory\":" + json_string(read_file_bytes(nested_memory));
    line += "}\n";
    remove_tree(dir);
    return line;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: bench_run <pairs> <scratch dir> <results file> <plan file>\n");
        return 2;
    }
    const int pairs = _wtoi(argv[1]);
    if (pairs <= 0) {
        fprintf(stderr, "bench_run: <pairs> must be a positive number\n");
        return 2;
    }
    const std::wstring scratch = argv[2];
    try {
        const std::vector<group> groups = read_plan(argv[4]);
        std::string results;
        for (const group& g : groups) {
            const std::wstring dir = scratch + L"\\" + g.name;
            fprintf(stderr, "bench_run: %s (%zu variants, %d rounds)\n", to_utf8(g.name).c_str(), g.variants.size(),
                    g.rounds > 0 ? g.rounds : pairs);
            for (const variant& v : g.variants) results += run_once(g, v, dir, -1, false);
            const int group_rounds = g.rounds > 0 ? g.rounds : pairs;
            for (int round = 0; round < group_rounds; ++round) {
                std::vector<variant> order = g.variants;
                if (round % 2 == 1) std::reverse(order.begin(), order.end());
                for (const variant& v : order) results += run_once(g, v, dir, round, false);
            }
            if (g.memory) {
                for (unsigned i = 0; i < sampled_runs; ++i) {
                    for (const variant& v : g.variants) results += run_once(g, v, dir, -1, true);
                }
            }
            write_file_bytes(argv[3], results);
        }
        remove_tree(scratch);
    } catch (const std::exception& error) {
        fprintf(stderr, "bench_run: %s\n", error.what());
        return 1;
    }
    return 0;
}
