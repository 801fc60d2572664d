// Access to the process environment: the launcher's only way to read, set and
// remove environment variables. Names are ASCII literals of at most 39
// characters; values are wide strings.
#pragma once

#include <stddef.h>

// Variables handed between the two instances and to the application.
inline constexpr char parent_marker_variable[] = "VOSKAR_ONEFILE_PARENT";
inline constexpr char start_time_variable[] = "VOSKAR_ONEFILE_START";
inline constexpr char time_us_variable[] = "VOSKAR_ONEFILE_TIME_US";
inline constexpr char random_variable[] = "VOSKAR_ONEFILE_RANDOM";
inline constexpr char directory_variable[] = "VOSKAR_ONEFILE_DIRECTORY";
inline constexpr char original_argv0_variable[] = "VOSKAR_ORIGINAL_ARGV0";
// Set by the extracting instance of a cache build that runs in a per-run
// directory instead, so that its child expands the same per-run template.
inline constexpr char cache_fallback_variable[] = "VOSKAR_ONEFILE_FALLBACK";

// Appends the wide form of an ASCII text to the wide string in buffer, one
// byte at a time through mbstowcs; aborts (internal limit stop) when a byte
// does not convert to exactly one unit or the text does not fit capacity.
void append_ascii(const char* text, wchar_t* buffer, size_t capacity);

// Returns a new heap copy of the variable's value, or nullptr when it is not
// set, set to the empty string, 32,768 units or longer, or the copy cannot be
// allocated. A returned copy is never empty and is never released by callers.
wchar_t* read_env_var(const char* name);
wchar_t* read_env_var_wide(const wchar_t* name);

// Sets the variable in the process environment; failure is not examined.
void write_env_var(const char* name, const wchar_t* value);

// Removes the variable from the process environment; failure is not examined.
void remove_env_var(const char* name);
