// How record names are written in the output of `voskar-pack list` and in
// messages: one name can never break a line or a field, nor disguise itself
// as another. Names come from the payload, which a crafted executable may
// fill with anything a UTF-16 unit holds.
#pragma once

#include <string>

// name as UTF-8 for one field of a line. Units that a terminal or a line
// reader would act on, or that reorder what is shown, are written as
// \u{HEX} (lower-case hex of the code point, at least two digits): C0
// controls, DEL, C1 controls, U+2028 and U+2029, the bidirectional
// formatting marks (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069)
// and unpaired surrogates. A backslash stays as it is, the separator it
// usually is, except where it would read as the start of an escape: before
// "u{" or before another backslash it is written "\\". So every shown name
// reads back to exactly one name.
std::string shown_record_name(const std::u16string& name);

// name as a JSON string literal, quotes included: '"' and '\' escaped, and
// each unit that shown_record_name escapes written as \uXXXX, so that a JSON
// reader gets the name back unit for unit.
std::string json_record_name(const std::u16string& name);
