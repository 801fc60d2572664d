// Shared by the end-to-end tests of this directory: waiting for a file to
// appear. (Their scratch places are support/launch_place.h.)
#pragma once

#include <windows.h>

#include <string>

#include "tests/win/support/support.h"

inline bool wait_for_file(const std::wstring& path)
{
    for (int i = 0; i < 60000 && !path_exists(path); ++i) Sleep(1);
    return path_exists(path);
}
