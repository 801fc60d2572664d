// Shared by the end-to-end tests of this directory: their launch environment
// and the few texts the checks compare with.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "tests/win/support/support.h"

namespace e2e {

inline const std::string decode_failure = "Error, couldn't decode attached data.\r\n";

// Every launch here starts as from a shell: none of the launcher's variables
// of the test's own environment reach it.
inline env_changes launch_env(const launch_place& p, env_changes more = {})
{
    return probe_env_for(p, std::move(more), launcher_variables::removed);
}

}  // namespace e2e
