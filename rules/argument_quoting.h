// Writing one argument into a command line so that the usual split
// (CommandLineToArgvW, and the runtime's own) gives it back unchanged. A pure
// rule: no platform headers here, and no reports; the caller decides what a
// line that does not fit means.
#pragma once

#include <stddef.h>

// Appends unit to line, which holds length units of capacity; moves length
// on. False, with line unchanged, when the unit and the terminator do not fit.
bool append_command_line_unit(wchar_t* line, size_t capacity, size_t& length, wchar_t unit);

// The text after argument 0 of a command line, as the system's split
// (CommandLineToArgvW) delimits argument 0: up to the next double quote
// when it starts with one, else up to the first blank or tab. The blanks
// after it belong to the tail. Never null: the end of line when nothing
// follows.
const wchar_t* text_after_argument0(const wchar_t* line);

// Appends argument to line as append_command_line_unit appends a unit:
// unchanged when it is not empty and holds no blank, tab, line feed, vertical
// tab or double quote, otherwise between double quotes, where n backslashes
// before a quote of the argument become 2n + 1 and before the closing quote
// 2n. False when it does not fit; line then holds, terminated, the units that
// did.
bool append_quoted_argument(wchar_t* line, size_t capacity, size_t& length, const wchar_t* argument);
