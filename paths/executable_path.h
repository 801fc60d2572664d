// The launcher's own executable path, plain (exactly as GetModuleFileNameW
// reports it) and resolved (final path, long-path prefix removed, directory
// part short, final component long), and the normalisation used to compare an
// image path with the own one.
#pragma once

#include <stddef.h>

inline constexpr size_t own_path_capacity = 4097;
// The module path as GetModuleFileNameW gives it, for starting the child.
inline constexpr size_t module_path_capacity = 4096;

// The longest program path a process can be started from: CreateProcessW
// takes MAX_PATH units with the terminator (under Wine a longer one fails,
// and past about a thousand units Wine's CreateProcessW overruns a buffer
// and the launcher crashes with status 0).
inline constexpr size_t startable_program_path_length = 259;

enum class path_form { plain, resolved };

// Two callers of GetModuleFileNameW, and a path too long for their buffers:
// own_executable_path feeds comparisons and the directory handed to the
// application, where a cut-short path at worst matches nothing, so it is
// accepted; module_path names the program the child is started from, where a
// cut-short path could start some other file, so it ends the process.

// The process-global buffer of that form, filled on first request. A failed
// GetModuleFileNameW leaves it empty; the next request tries again.
const wchar_t* own_executable_path(path_form form);

// The module path exactly as GetModuleFileNameW(NULL) gives it, filled once, on
// first use; the internal limit stop when the call fails or the path fills
// module_path_capacity.
const wchar_t* module_path();

// Fills module_path and ends the process with fatal_program_path_too_long
// when it is longer than startable_program_path_length (also when it does not
// fit module_path_capacity): the child could not be started from it. The
// internal limit stop when GetModuleFileNameW fails. Call before anything is
// unpacked and before the own path is resolved.
void require_startable_module_path();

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
