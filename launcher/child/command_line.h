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

// The command line of an unpacked main program: program between double
// quotes, then the text after argument 0 of GetCommandLineW exactly as it
// stands (not split and quoted again, so that a program that reads its own
// command line sees what the user gave), after one blank when it starts with
// neither blank nor tab (a quoted argument 0 may be followed directly by
// an argument). Returns the process-global buffer; the internal limit stop
// when the line does not fit it.
const wchar_t* build_program_command_line(const wchar_t* program);
