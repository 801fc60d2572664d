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
