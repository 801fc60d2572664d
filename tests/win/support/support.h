// The Windows test harness in one include.
#pragma once

#include "tests/win/support/environment.h"
#include "tests/win/support/launch_place.h"
#include "tests/win/support/probe_report.h"
#include "tests/win/support/process.h"
#include "tests/win/support/test_files.h"
#include "tests/win/support/text.h"
