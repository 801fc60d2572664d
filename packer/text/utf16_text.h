// Conversion between the UTF-8 of Linux file names and command lines and the
// UTF-16 of the record stream and the launcher's wide strings.
#pragma once

#include <string>

// Converts well-formed UTF-8 to UTF-16; returns false (out unspecified) for
// malformed input: stray continuation bytes, overlong forms, surrogate code
// points, values above U+10FFFF, truncated sequences.
bool utf8_to_utf16(const std::string& text, std::u16string* out);

// Converts UTF-16 to UTF-8 for messages and Linux paths; an unpaired
// surrogate becomes U+FFFD.
std::string utf16_to_utf8(const std::u16string& text);
