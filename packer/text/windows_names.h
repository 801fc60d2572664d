// What Windows accepts as a file name, and when it sees two names as one.
#pragma once

#include <string>

// Longest file or directory name that Windows file systems hold, in UTF-16 units.
inline constexpr size_t windows_component_limit = 255;

// Why component (one file or directory name, no separator) cannot name a
// file on Windows, as a short phrase for a message; nullptr when it can.
// Refused: empty names, "." and "..", control characters, < > : " | ? * and
// the backslash, a trailing dot or blank, device names (CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0-9, LPT0-9 and COM/LPT with a superscript digit),
// also with an extension, and names over windows_component_limit units.
const char* windows_name_fault(const std::u16string& component);

// The key under which Windows compares names: every unit upper-cased, as
// NTFS does, so that two names that differ only in letter case get equal keys.
std::u16string windows_name_key(const std::u16string& name);
