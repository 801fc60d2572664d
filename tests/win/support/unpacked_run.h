// For the in-process tests of launch and clean-up: the state of a run that
// has unpacked its main DLL, pointed at a directory of the test's.
#pragma once

#include <string>

#include "launcher/launcher_state.h"
#include "paths/wide_buffer.h"
#include "tests/win/support/support.h"

// Makes root\name holding main.dll ("MZ"), makes it the extraction
// directory and marks extraction as started. Returns the directory.
inline std::wstring pose_as_unpacked_run(const std::wstring& root, const wchar_t* name)
{
    const std::wstring dir = root + L"\\" + name;
    make_directories(dir);
    write_file_bytes(dir + L"\\main.dll", "MZ");
    bounded_copy(extraction_directory, record_path_capacity, dir.c_str());
    extraction_started = true;
    return dir;
}
