#include "rules/argument_quoting.h"

const wchar_t* text_after_argument0(const wchar_t* line)
{
    const wchar_t* p = line;
    if (*p == L'"') {
        // No escapes in argument 0: it ends at the next quote, whatever
        // stands before it.
        ++p;
        while (*p != L'\0' && *p != L'"') ++p;
        if (*p == L'"') ++p;
        return p;
    }
    while (*p != L'\0' && *p != L' ' && *p != L'\t') ++p;
    return p;
}

namespace {

bool needs_quotes(const wchar_t* argument)
{
    if (argument[0] == L'\0') return true;
    for (const wchar_t* p = argument; *p != L'\0'; ++p) {
        switch (*p) {
        case L' ':
        case L'\t':
        case L'\n':
        case L'\v':
        case L'"':
            return true;
        default:
            break;
        }
    }
    return false;
}

bool append_backslashes(wchar_t* line, size_t capacity, size_t& length, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (!append_command_line_unit(line, capacity, length, L'\\')) return false;
    }
    return true;
}

}  // namespace

bool append_command_line_unit(wchar_t* line, size_t capacity, size_t& length, wchar_t unit)
{
    if (length + 2 > capacity) return false;
    line[length++] = unit;
    line[length] = L'\0';
    return true;
}

bool append_quoted_argument(wchar_t* line, size_t capacity, size_t& length, const wchar_t* argument)
{
    if (!needs_quotes(argument)) {
        for (const wchar_t* p = argument; *p != L'\0'; ++p) {
            if (!append_command_line_unit(line, capacity, length, *p)) return false;
        }
        return true;
    }
    // Inside quotes a backslash run is literal unless a quote follows it:
    // before a quote of the argument it doubles and gains one to escape the
    // quote; before the closing quote it doubles so the quote stays a
    // delimiter.
    if (!append_command_line_unit(line, capacity, length, L'"')) return false;
    const wchar_t* p = argument;
    for (;;) {
        size_t backslashes = 0;
        while (*p == L'\\') {
            ++backslashes;
            ++p;
        }
        if (*p == L'\0') {
            return append_backslashes(line, capacity, length, 2 * backslashes) &&
                   append_command_line_unit(line, capacity, length, L'"');
        }
        const size_t escaped = *p == L'"' ? 2 * backslashes + 1 : backslashes;
        if (!append_backslashes(line, capacity, length, escaped) ||
            !append_command_line_unit(line, capacity, length, *p)) {
            return false;
        }
        ++p;
    }
}
