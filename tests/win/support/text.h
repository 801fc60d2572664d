// UTF-8 <-> UTF-16 conversion for test code. Unpaired surrogates and invalid
// UTF-8 become U+FFFD.
#pragma once

#include <string>
#include <string_view>

std::string to_utf8(std::wstring_view text);
std::wstring from_utf8(std::string_view text);
