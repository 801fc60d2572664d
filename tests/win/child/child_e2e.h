// Shared by the end-to-end tests of this directory. (Their scratch places are
// support/launch_place.h; support/process.h also waits for a file while
// watching the process that is to make it.)
#pragma once

#include <windows.h>

#include <string>

#include "tests/win/support/support.h"

inline bool wait_for_file(const std::wstring& path)
{
    return wait_for_path(path, 60000);
}
