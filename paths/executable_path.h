// The launcher's own executable path, plain (exactly as GetModuleFileNameW
// reports it) and resolved (final path, long-path prefix removed, directory
// part short, final component long), and the normalisation used to compare an
// image path with the own one.
#pragma once

#include <stddef.h>

inline constexpr size_t own_path_capacity = 4097;
// The module path as GetModuleFileNameW gives it, for starting the child.
inline constexpr size_t module_path_capacity = 4096;

enum class path_form { plain, resolved };

// The process-global buffer of that form, filled on first request. A failed
// GetModuleFileNameW leaves it empty; the next request tries again.
const wchar_t* own_executable_path(path_form form);

// resolve_final_path, then shorten_directory_part. Aborts on a limit.
void normalise_executable_path(wchar_t* buffer, size_t capacity);

// Replaces the path by the final path of the file it names (unchanged when the
// file cannot be opened or the query fails), then applies the "\\?\" and
// "\\?\UNC\" prefix rules (not when the open failed). Aborts when the final
// path does not fit capacity.
void resolve_final_path(wchar_t* buffer, size_t capacity);

// The prefix rules alone: "\\?\X:..." loses "\\?\"; "\\?\UNC\..." becomes
// "\\...". Every other form keeps its prefix.
void remove_long_path_prefix(wchar_t* buffer, size_t capacity);

// The reverse, for calls that must reach paths of any length: copies a full
// path into buffer as "\\?\X:\..." (from "X:\...") or "\\?\UNC\server\..."
// (from "\\server\..."); a path that already has a "\\?\" or "\\.\" prefix
// is copied as it is. Returns false, leaving buffer empty, for any other form
// (relative or drive-relative) and when the result does not fit capacity;
// never ends the process, so it may run on any thread.
bool add_long_path_prefix(const wchar_t* path, wchar_t* buffer, size_t capacity);

// Replaces the part before the last backslash by its short form
// (GetShortPathNameW); the final component keeps its long form. Unchanged when
// no short form can be had; aborts when the result does not fit.
void shorten_directory_part(wchar_t* buffer, size_t capacity);
