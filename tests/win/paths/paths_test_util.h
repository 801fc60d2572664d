// Small helpers shared by the path tests: the exit status of the internal
// limit stop, and guards that restore the environment, the argument vector
// and the system-call seam when a test ends.
#pragma once

#include <stdlib.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/system_calls.h"

// The internal limit stop: fail-fast status, or 3 where fail-fast is missing.
inline bool ended_by_limit_stop(int status)
{
    return static_cast<DWORD>(status) == 0xC0000409u || status == 3;
}

inline std::optional<std::wstring> get_env(const wchar_t* name)
{
    std::vector<wchar_t> value(32768);
    SetLastError(0);
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    return std::wstring(value.data(), length);
}

inline void set_env(const wchar_t* name, const std::optional<std::wstring>& value)
{
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

// Saves the launcher's variables and restores them on destruction.
class saved_environment {
public:
    saved_environment()
    {
        for (const wchar_t* name : names) {
            saved_.push_back(get_env(name));
        }
    }
    ~saved_environment()
    {
        for (size_t i = 0; i < saved_.size(); ++i) {
            set_env(names[i], saved_[i]);
        }
    }
    // Removes every per-run variable and the parent marker.
    static void clear()
    {
        for (const wchar_t* name : names) {
            SetEnvironmentVariableW(name, nullptr);
        }
    }

    static constexpr const wchar_t* names[] = {L"VOSKAR_ONEFILE_PARENT", L"VOSKAR_ONEFILE_START",
                                               L"VOSKAR_ONEFILE_TIME_US", L"VOSKAR_ONEFILE_RANDOM"};

private:
    std::vector<std::optional<std::wstring>> saved_;
};

// Replaces the runtime's argument vector; restores it on destruction.
class saved_arguments {
public:
    saved_arguments() : argc_(__argc), argv_(__wargv) {}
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

// Restores the real system calls when a test ends.
struct restore_system_calls {
    ~restore_system_calls() { system_calls = default_system_calls; }
};
