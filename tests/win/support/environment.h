// Environment variables for test code: reading one, setting or removing one,
// and a guard that puts variables back as they were when a test ends.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The variable's value, however long; nullopt when it does not exist (an
// empty value is returned as it stands).
std::optional<std::wstring> get_env(const wchar_t* name);

// Sets the variable, or removes it for nullopt.
void set_env(const wchar_t* name, const std::optional<std::wstring>& value);

// Saves the named variables (or their absence) and restores them on
// destruction.
class env_guard {
public:
    explicit env_guard(std::initializer_list<const wchar_t*> names);
    ~env_guard();
    env_guard(const env_guard&) = delete;
    env_guard& operator=(const env_guard&) = delete;

private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};
