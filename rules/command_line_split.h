// Splitting a command line into its arguments by the rule CommandLineToArgvW
// applies, so that the launcher reads its own command line without the shell
// library. A pure rule: no platform headers here.
//
// Argument 0 is a program name: from a leading double quote to the next one
// (or the end), backslashes literal, the argument ending at that quote even
// when text follows it; otherwise up to the first blank or tab, so that a
// line that starts with one has an empty argument 0. The later arguments are
// separated by runs of blanks and tabs (no empty argument for trailing ones);
// in them 2n backslashes before a double quote give n and the quote opens or
// closes a quoted part, 2n + 1 give n and a literal quote, other backslashes
// stand for themselves, and inside a quoted part two double quotes give a
// literal one and close the part.
#pragma once

#include <stddef.h>

// Splits line into units (unit_capacity units): the arguments one after
// another, each terminated, the offset of each in starts (start_capacity
// entries); count is set to their number. An empty line gives no arguments
// (CommandLineToArgvW gives the module's path there, which is not this rule's
// to know). False when the arguments do not fit; count and the buffers then
// hold those that did.
bool split_command_line(const wchar_t* line, wchar_t* units, size_t unit_capacity, size_t* starts,
                        size_t start_capacity, size_t& count);
