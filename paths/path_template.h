// Extraction path templates: text in which "{NAME}" tokens stand for values of
// the running process or machine. The names are those of template_tokens.h,
// the scanning rule that of template_scanner.h.
#pragma once

#include <stddef.h>

// The extraction directory's buffer, in units with the terminator. The packer
// keeps record names short enough that this directory, a backslash and a name
// fit in a record path.
inline constexpr size_t extraction_directory_capacity = 4096;

// Expands template_text into output (capacity units, terminator included).
// Returns true with the whole expansion in output; false with the expansion up
// to the failing step (unknown token, literal with only the terminator's slot
// left, failed folder lookup, failed nested "{PROGRAM}"). A token value that
// does not fit, a missing argument 0 or a malformed parent marker end the
// process (internal limit stop). May store the per-run values in
// VOSKAR_ONEFILE_TIME_US, VOSKAR_ONEFILE_START and VOSKAR_ONEFILE_RANDOM.
// With leading_folder_length, also stores there how many units at the front
// of output the folder token the template begins with gave ({TEMP}, {HOME},
// {CACHE_DIR}, {COMMON_DATA} or {PROGRAM_DIR}); 0 when it begins otherwise.
bool expand_path_template(wchar_t* output, const wchar_t* template_text, size_t capacity,
                          size_t* leading_folder_length = nullptr);

// Gives "{PROGRAM}" (and the tokens made from it) the argument 0 to expand:
// by default the runtime's own argument 0. The nested instance's own is the
// module path that its parent put there, so it gives its parent's argument 0
// instead, and both expand a template to the same directory. The text must
// live as long as the process.
void set_template_program(const wchar_t* program);

// Appends the shell folder csidl (the table's SHGetFolderPathW, flags 0:
// runtime/known_folders.h) to output.
// Returns false and leaves output untouched when the lookup fails; aborts when
// the path does not fit remaining_capacity.
bool append_shell_folder(wchar_t* output, int csidl, size_t remaining_capacity);

// Replaces the extraction directory in directory (a buffer of
// extraction_directory_capacity units) by its full path (GetFullPathNameW);
// aborts unless the full path has 1 to 4,095 units.
void normalise_extraction_directory(wchar_t* directory);
