// The nested instance's command line: the module path as argument 0, then the
// launcher's own arguments, each re-quoted so that the child splits them back
// into exactly the same strings.
#pragma once

#include <stddef.h>

inline constexpr size_t child_command_line_capacity = 32768;

// Appends one argument to the terminated text in line by the quoting rule of
// argument_quoting.h. Aborts when it does not fit capacity.
void append_command_line_argument(wchar_t* line, size_t capacity, const wchar_t* argument);

// Rebuilds the child command line from GetCommandLineW with the module path as
// argument 0; returns the process-global buffer.
const wchar_t* build_child_command_line();
