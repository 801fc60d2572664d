// The report that the probe DLL (tests/win/apps/probe) writes when
// PROBE_REPORT=<path> is set: what run_code was given and what it saw.
//
// File format: UTF-16LE with a byte order mark, one "key<TAB>value<LF>" line
// per item, in the value "\" written as "\\", LF as "\n", CR as "\r" and TAB
// as "\t". Keys: pid, argc, argv (argc lines, in order), argv_terminated
// (1 when argv[argc] is null), dll_path, cwd, module (the probe's own module
// path), exe (the process image path), command_line (GetCommandLineW), priority
// (GetPriorityClass of the process, "0x20" style), env ("NAME=value") and unset ("NAME").
// env/unset lines cover VOSKAR_ONEFILE_DIRECTORY, VOSKAR_ORIGINAL_ARGV0,
// VOSKAR_ONEFILE_PARENT, VOSKAR_ONEFILE_TIME_US, VOSKAR_ONEFILE_RANDOM and
// VOSKAR_ONEFILE_START always, and any other variable whose name begins
// with VOSKAR_.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

struct probe_report {
    DWORD pid = 0;
    int argc = 0;
    std::vector<std::wstring> argv;
    bool argv_terminated = false;
    std::wstring dll_path;  // third argument of run_code
    std::wstring current_directory;
    std::wstring module_path;   // where the probe DLL was loaded from
    std::wstring exe_path;      // the process's executable
    std::wstring command_line;  // GetCommandLineW of the process
    DWORD priority_class = 0;   // GetPriorityClass of the process
    // Every reported variable by name: its value, or nullopt when unset.
    std::map<std::wstring, std::optional<std::wstring>> env;
};

// Reads and parses a report; throws std::runtime_error when the file is
// missing or malformed.
probe_report read_probe_report(const std::wstring& path);

// The reported value of a variable; nullopt when it was unset or not reported.
std::optional<std::wstring> probe_env(const probe_report& report, const std::wstring& name);

// Undoes the probe's escaping of a report value ("\\", "\n", "\r", "\t").
std::wstring probe_unescape(const std::wstring& value);
