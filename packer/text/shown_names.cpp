#include "packer/text/shown_names.h"

#include <stdio.h>

#include <vector>

#include "packer/text/utf16_text.h"

namespace {

bool is_high_surrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_surrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// Code points (or unpaired surrogates) that are written as escapes.
bool needs_escape(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 || code == 0x061C ||
           code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || is_surrogate(code);
}

// The code point at name[*i], a pair of surrogates taken together; *i moves
// past it.
char32_t next_code(const std::u16string& name, size_t* i)
{
    char32_t code = name[*i];
    ++*i;
    if (is_high_surrogate(code) && *i < name.size() && name[*i] >= 0xDC00 && name[*i] <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (name[*i] - 0xDC00);
        ++*i;
    }
    return code;
}

std::string utf8_of(char32_t code)
{
    std::u16string wide;
    if (code >= 0x10000) {
        wide.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
        wide.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
        wide.push_back(static_cast<char16_t>(code));
    }
    return utf16_to_utf8(wide);
}

}  // namespace

std::string shown_record_name(const std::u16string& name)
{
    // Each code point's text first, then the backslashes that need doubling
    // by what follows them.
    std::vector<std::string> parts;
    for (size_t i = 0; i < name.size();) {
        char32_t code = next_code(name, &i);
        if (needs_escape(code)) {
            char escape[16];
            snprintf(escape, sizeof escape, "\\u{%02x}", static_cast<unsigned>(code));
            parts.push_back(escape);
        } else {
            parts.push_back(utf8_of(code));
        }
    }
    std::string out;
    for (size_t k = 0; k < parts.size(); ++k) {
        out += parts[k];
        if (parts[k] != "\\" || k + 1 == parts.size()) continue;
        const std::string& next = parts[k + 1];
        const bool reads_as_escape = next[0] == '\\' || (next == "u" && k + 2 < parts.size() && parts[k + 2] == "{");
        if (reads_as_escape) out += '\\';
    }
    return out;
}

std::string json_record_name(const std::u16string& name)
{
    std::string out = "\"";
    for (size_t i = 0; i < name.size();) {
        size_t at = i;
        char32_t code = next_code(name, &i);
        if (code == '"' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (needs_escape(code)) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(name[at]));
            out += escape;
        } else {
            out += utf8_of(code);
        }
    }
    return out + "\"";
}
