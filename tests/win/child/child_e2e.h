// Shared by the end-to-end tests of this directory: one scratch directory per
// launch (its own TEMP/TMP, so each extraction directory is the launch's
// own), the probe's report, and waiting for a file to appear.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/win/support/support.h"

struct launch_place {
    std::wstring root;    // scratch directory of the test
    std::wstring temp;    // TEMP and TMP of the launched launcher
    std::wstring report;  // where the probe writes its report
    std::wstring ready;   // created by the probe once the report is written
};

inline launch_place make_launch_place(const std::wstring& name)
{
    launch_place place;
    place.root = make_test_dir(name);
    place.temp = place.root + L"\\temp";
    place.report = place.root + L"\\report.txt";
    place.ready = place.root + L"\\ready";
    make_directories(place.temp);
    return place;
}

// TEMP/TMP and the probe's report and ready files, plus the given changes.
inline env_changes probe_env_for(const launch_place& place, env_changes more = {})
{
    env_changes env = temp_env(place.temp);
    env.push_back(env_set(L"PROBE_REPORT", place.report));
    env.push_back(env_set(L"PROBE_READY", place.ready));
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

inline bool wait_for_file(const std::wstring& path)
{
    for (int i = 0; i < 60000 && !path_exists(path); ++i) Sleep(1);
    return path_exists(path);
}

// The directory the nested instance ran from: where its main DLL was loaded.
inline std::wstring extraction_directory_of(const probe_report& report)
{
    return report.dll_path.substr(0, report.dll_path.rfind(L'\\'));
}
