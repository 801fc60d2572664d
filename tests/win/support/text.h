// Text helpers for test code: UTF-8 <-> UTF-16 conversion (unpaired
// surrogates and invalid UTF-8 become U+FFFD) and the system's message texts.
#pragma once

#include <string>
#include <string_view>

std::string to_utf8(std::wstring_view text);
std::wstring from_utf8(std::string_view text);

// The system's text for an error code as the launcher prints it (US English,
// trailing CR and LF removed); empty when there is none.
std::string system_text(unsigned long code);
