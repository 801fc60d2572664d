#include "tests/win/support/launch_place.h"

#include <stdexcept>

#include "tests/win/support/test_files.h"

launch_place make_launch_place(const std::wstring& name)
{
    launch_place place;
    place.root = make_test_dir(name);
    place.temp = place.root + L"\\temp";
    place.report = place.root + L"\\report.txt";
    place.ready = place.root + L"\\ready";
    make_directories(place.temp);
    return place;
}

env_changes probe_env_for(const launch_place& place, env_changes more, launcher_variables variables)
{
    env_changes env = temp_env(place.temp);
    if (variables == launcher_variables::removed) {
        for (const wchar_t* name : {L"VOSKAR_ONEFILE_PARENT", L"VOSKAR_ONEFILE_TIME_US", L"VOSKAR_ONEFILE_RANDOM",
                                    L"VOSKAR_ONEFILE_START", L"VOSKAR_ONEFILE_DIRECTORY", L"VOSKAR_ORIGINAL_ARGV0"}) {
            env.push_back(env_remove(name));
        }
    }
    env.push_back(env_set(L"PROBE_REPORT", place.report));
    env.push_back(env_set(L"PROBE_READY", place.ready));
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

std::wstring extraction_directory_of(const probe_report& report)
{
    return report.dll_path.substr(0, report.dll_path.rfind(L'\\'));
}

sleeping_run start_sleeping(const launch_place& place, const std::wstring& fixture, const wchar_t* sleep_ms,
                            DWORD creation_flags)
{
    sleeping_run run;
    const std::wstring exe = voskar_fixture_path(fixture);
    run_options options;
    options.creation_flags = creation_flags;
    run.launcher = start_process(exe, build_command_line({exe}),
                                 probe_env_for(place, {env_set(L"PROBE_SLEEP_MS", sleep_ms)}), L"", options);
    if (!wait_for_path(place.ready)) throw std::runtime_error("the sleeping application never reported");
    const probe_report report = read_probe_report(place.report);
    run.extraction_directory = extraction_directory_of(report);
    run.nested = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, report.pid);
    if (run.nested == nullptr) {
        throw std::runtime_error("cannot open the nested instance (error " + std::to_string(GetLastError()) + ")");
    }
    DeleteFileW(place.ready.c_str());
    DeleteFileW(place.report.c_str());
    return run;
}
