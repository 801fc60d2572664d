#include "tests/win/support/environment.h"

#include <windows.h>

std::optional<std::wstring> get_env(const wchar_t* name)
{
    // A buffer that is too small gets the size needed (terminator included);
    // the value may change between calls, so the call repeats until it fits.
    std::vector<wchar_t> buffer(1);
    for (;;) {
        SetLastError(0);
        const DWORD n = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::wstring();
        }
        if (n < buffer.size()) {
            return std::wstring(buffer.data(), n);
        }
        buffer.resize(n);
    }
}

void set_env(const wchar_t* name, const std::optional<std::wstring>& value)
{
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

env_guard::env_guard(std::initializer_list<const wchar_t*> names)
{
    for (const wchar_t* name : names) {
        saved_.emplace_back(name, get_env(name));
    }
}

env_guard::~env_guard()
{
    for (const auto& [name, value] : saved_) {
        set_env(name.c_str(), value);
    }
}
