// Shared by the end-to-end tests of this directory: a scratch directory per
// launch with its own TEMP/TMP, the probe's report and ready files, and the
// few texts and codes the checks compare with.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/win/support/support.h"

namespace e2e {

inline constexpr DWORD fast_fail_status = 0xC0000409;
inline const std::string decode_failure = "Error, couldn't decode attached data.\r\n";

struct place {
    std::wstring root;    // scratch directory of the test
    std::wstring temp;    // TEMP and TMP of the launched launcher
    std::wstring report;  // where the probe writes its report
    std::wstring ready;   // created by the probe once the report is written
};

inline place make_place(const std::wstring& name)
{
    place p;
    p.root = make_test_dir(L"e2e-" + name);
    p.temp = p.root + L"\\temp";
    p.report = p.root + L"\\report.txt";
    p.ready = p.root + L"\\ready";
    make_directories(p.temp);
    return p;
}

// TEMP/TMP, no inherited launcher variables, the probe's files, and more.
inline env_changes launch_env(const place& p, env_changes more = {})
{
    env_changes env = temp_env(p.temp);
    for (const wchar_t* name : {L"VOSKAR_ONEFILE_PARENT", L"VOSKAR_ONEFILE_TIME_US", L"VOSKAR_ONEFILE_RANDOM",
                                L"VOSKAR_ONEFILE_START", L"VOSKAR_ONEFILE_DIRECTORY", L"VOSKAR_ORIGINAL_ARGV0"}) {
        env.push_back(env_remove(name));
    }
    env.push_back(env_set(L"PROBE_REPORT", p.report));
    env.push_back(env_set(L"PROBE_READY", p.ready));
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

inline process_result run_fixture(const std::wstring& fixture, const env_changes& env,
                                  const run_options& options = {})
{
    const std::wstring exe = voskar_fixture_path(fixture);
    return run_process(exe, build_command_line({exe}), env, {}, options);
}

inline std::string describe(const process_result& r)
{
    return "exit " + std::to_string(r.exit_code) + "\nstdout: " + r.out + "\nstderr: " + r.err;
}

// Waits until path exists; false when the process ends first.
inline bool wait_for_file(const std::wstring& path, const running_process& process)
{
    while (!path_exists(path)) {
        if (WaitForSingleObject(process.process, 20) == WAIT_OBJECT_0) {
            return path_exists(path);
        }
    }
    return true;
}

// A file's bytes, or "<missing>".
inline std::string file_text_or_missing(const std::wstring& path)
{
    return path_exists(path) ? read_file_bytes(path) : std::string("<missing>");
}

// The directory the nested instance ran from: where its main DLL was loaded.
inline std::wstring extraction_directory_of(const probe_report& report)
{
    return report.dll_path.substr(0, report.dll_path.rfind(L'\\'));
}

// Ends a process tree when the test leaves, whether or not it got through.
struct process_tree_guard {
    running_process& process;
    ~process_tree_guard()
    {
        try {
            kill_process_tree(process);
        } catch (const std::exception&) {
        }
    }
};

}  // namespace e2e
