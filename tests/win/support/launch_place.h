// A scratch place for one launch of a packed fixture: its own TEMP/TMP, so
// that the extraction directory is the launch's own, and the probe's report
// and ready files.
#pragma once

#include <string>

#include "tests/win/support/probe_report.h"
#include "tests/win/support/process.h"

struct launch_place {
    std::wstring root;    // scratch directory of the test
    std::wstring temp;    // TEMP and TMP of the launched launcher
    std::wstring report;  // where the probe writes its report
    std::wstring ready;   // created by the probe once the report is written
};

// A fresh scratch directory for name (make_test_dir) with its temp directory.
launch_place make_launch_place(const std::wstring& name);

// Whether a launch sees the launcher's variables of the test's own
// environment (the parent marker, the per-run values, the two hand-over
// variables) or starts without them, as from a shell.
enum class launcher_variables { inherited, removed };

// TEMP/TMP and the probe's report and ready files, the launcher's variables
// removed when asked, then the given changes (which may set them again).
env_changes probe_env_for(const launch_place& place, env_changes more = {},
                          launcher_variables variables = launcher_variables::inherited);

// The directory the nested instance ran from: where its main DLL was loaded.
std::wstring extraction_directory_of(const probe_report& report);

// A probe launcher whose application sleeps in its nested instance.
struct sleeping_run {
    running_process launcher;
    HANDLE nested = nullptr;  // the nested instance: wait, terminate, query
    std::wstring extraction_directory;
};

// Starts fixture (a name as voskar_fixture_path takes) in place with
// PROBE_SLEEP_MS=sleep_ms and the given creation flags, waits until its
// application runs and opens its nested instance. Removes the probe's ready
// and report files, so that the place can take the next launch. Throws when
// the application never reports or the nested instance cannot be opened.
sleeping_run start_sleeping(const launch_place& place, const std::wstring& fixture, const wchar_t* sleep_ms,
                            DWORD creation_flags = 0);
