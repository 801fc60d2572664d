// Small helpers shared by the path tests: the exit status of the internal
// limit stop, and guards that restore the launcher's variables and the
// argument vector when a test ends.
#pragma once

#include <stdlib.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/win/support/environment.h"
#include "tests/win/support/process.h"
#include "tests/win/support/system_call_guard.h"

// The internal limit stop: fail-fast status, or 3 where fail-fast is missing.
inline bool ended_by_limit_stop(int status)
{
    return static_cast<DWORD>(status) == fast_fail_status || status == 3;
}

// Saves the launcher's variables and restores them on destruction.
class saved_environment {
public:
    // Removes every per-run variable and the parent marker.
    static void clear()
    {
        for (const wchar_t* name : names) {
            set_env(name, std::nullopt);
        }
    }

    static constexpr const wchar_t* names[] = {L"VOSKAR_ONEFILE_PARENT", L"VOSKAR_ONEFILE_START",
                                               L"VOSKAR_ONEFILE_TIME_US", L"VOSKAR_ONEFILE_RANDOM"};

private:
    env_guard saved_{names[0], names[1], names[2], names[3]};
};

// Replaces the runtime's argument vector; restores it on destruction.
class saved_arguments {
public:
    saved_arguments()
        : argc_(__argc)
        , argv_(__wargv)
    {
    }
    ~saved_arguments()
    {
        __argc = argc_;
        __wargv = argv_;
    }
    void set_argument0(const std::wstring& argument0)
    {
        argument0_ = argument0;
        vector_[0] = argument0_.data();
        vector_[1] = nullptr;
        __argc = 1;
        __wargv = vector_;
    }

private:
    int argc_;
    wchar_t** argv_;
    std::wstring argument0_;
    wchar_t* vector_[2] = {};
};
