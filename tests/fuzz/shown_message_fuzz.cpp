// How voskar-pack's messages show outside text (file names, list lines) over
// arbitrary bytes: what is shown holds no code point a terminal acts on and
// no C1 byte outside a UTF-8 sequence, showing it again changes nothing,
// it grows at most six times, and when the message holds no backslash,
// undoing the escapes gives the message back.
//
// Input: the message.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "packer/host/tool_failure.h"

namespace {

// The well-formed UTF-8 sequence at i and its code point, or 0.
size_t sequence_at(const std::string& text, size_t i, uint32_t* code)
{
    const unsigned char lead = (unsigned char)text[i];
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    uint32_t value = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        if (((unsigned char)text[i + k] & 0xC0) != 0x80) return 0;
        value = value << 6 | ((unsigned char)text[i + k] & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *code = value;
    return length;
}

bool terminal_acts_on(uint32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 || code == 0x061C ||
           code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

void append_utf8(std::string* text, uint32_t code)
{
    if (code < 0x80) {
        text->push_back((char)code);
    } else if (code < 0x800) {
        text->push_back((char)(0xC0 | code >> 6));
        text->push_back((char)(0x80 | (code & 0x3F)));
    } else {
        text->push_back((char)(0xE0 | code >> 12));
        text->push_back((char)(0x80 | (code >> 6 & 0x3F)));
        text->push_back((char)(0x80 | (code & 0x3F)));
    }
}

std::string unescaped(const std::string& shown)
{
    std::string text;
    for (size_t i = 0; i < shown.size();) {
        const bool code = shown.compare(i, 3, "\\u{") == 0, byte = shown.compare(i, 3, "\\x{") == 0;
        if (!code && !byte) {
            text += shown[i++];
            continue;
        }
        const size_t close = shown.find('}', i);
        if (close == std::string::npos) abort();
        const uint32_t value = (uint32_t)strtoul(shown.substr(i + 3, close - i - 3).c_str(), nullptr, 16);
        if (code)
            append_utf8(&text, value);
        else
            text.push_back((char)value);
        i = close + 1;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string message(reinterpret_cast<const char*>(data), size);
    const std::string shown = shown_message(message);
    for (size_t i = 0; i < shown.size();) {
        uint32_t code = 0;
        const size_t length = sequence_at(shown, i, &code);
        if (length == 0) {
            const unsigned char byte = (unsigned char)shown[i];
            if (byte >= 0x80 && byte <= 0x9F) abort();
            ++i;
            continue;
        }
        if (terminal_acts_on(code)) abort();
        i += length;
    }
    if (shown.size() > 6 * message.size() || shown_message(shown) != shown) abort();
    if (message.find('\\') == std::string::npos && unescaped(shown) != message) abort();
    return 0;
}
