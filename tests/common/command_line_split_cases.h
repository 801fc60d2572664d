// Command lines and the arguments CommandLineToArgvW splits each into: read
// by the host test of the launcher's own splitter and by the Windows test
// that runs every line through CommandLineToArgvW itself. The empty line is
// not here: the system call gives the module's path for it, the rule nothing.
#pragma once

#include <stddef.h>

struct command_line_split_case {
    const wchar_t* line;
    const wchar_t* arguments[6];  // the expected arguments, then null
};

inline const command_line_split_case command_line_split_cases[] = {
    // Argument 0: quoted up to the next quote, backslashes literal, ending at
    // that quote; unquoted up to a blank or tab only.
    {L"prog", {L"prog"}},
    {L"\"C:\\some where\\prog.exe\" a", {L"C:\\some where\\prog.exe", L"a"}},
    {L"\"a b\"c d", {L"a b", L"c", L"d"}},
    {L"\"a\\\"b c", {L"a\\", L"b", L"c"}},
    {L"\"abc", {L"abc"}},
    {L"\"\" x", {L"", L"x"}},
    {L"\"a\"\" b", {L"a", L" b"}},
    {L"p\\\"q r", {L"p\\\"q", L"r"}},
    {L"a\\\"b c", {L"a\\\"b", L"c"}},
    {L"p\na b", {L"p\na", L"b"}},
    {L"p\x01x y", {L"p\x01x", L"y"}},
    // A leading blank or tab: an empty argument 0.
    {L" ", {L""}},
    {L" a b", {L"", L"a", L"b"}},
    {L"\tp a", {L"", L"p", L"a"}},
    // Separators: blanks and tabs, in runs; trailing ones add nothing.
    {L"p a  ", {L"p", L"a"}},
    {L"p a\t", {L"p", L"a"}},
    {L"p\ta", {L"p", L"a"}},
    {L"p  \"\"  ", {L"p", L""}},
    {L"p   a \t b", {L"p", L"a", L"b"}},
    {L"p a\nb", {L"p", L"a\nb"}},
    {L"p a\vb", {L"p", L"a\vb"}},
    {L"p \x01x y", {L"p", L"\x01x", L"y"}},
    // Backslashes: literal unless a quote follows; 2n then n and a delimiter,
    // 2n + 1 then n and a literal quote.
    {L"p a\\b c\\\\", {L"p", L"a\\b", L"c\\\\"}},
    {L"p a\\\\\"b c\" d", {L"p", L"a\\b c", L"d"}},
    {L"p a\\\"b", {L"p", L"a\"b"}},
    {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},
    {L"p \"C:\\dir name\\\\\"", {L"p", L"C:\\dir name\\"}},
    {L"p \"C:\\dir name\\\" x", {L"p", L"C:\\dir name\" x"}},
    {L"p \\\\server\\share", {L"p", L"\\\\server\\share"}},
    // Quotes: quoted parts join the text around them; two inside a quoted
    // part give one and close it.
    {L"p \"\"", {L"p", L""}},
    {L"p a\"\"b", {L"p", L"ab"}},
    {L"p \"a\"\"b\" c", {L"p", L"a\"b c"}},
    {L"p \"a\"\"\"b\" c", {L"p", L"a\"b", L"c"}},
    {L"p \"\"\"\" x", {L"p", L"\" x"}},
    {L"p \"\"\"", {L"p", L"\""}},
    {L"p \"\"\"\"\"", {L"p", L"\""}},
    {L"p \"a\"\"", {L"p", L"a\""}},
    {L"p \"abc", {L"p", L"abc"}},
    {L"p x\"a b\"y z", {L"p", L"xa by", L"z"}},
    {L"p \"x\ty\" z\\\\\"w\"", {L"p", L"x\ty", L"z\\w"}},
    // Text beyond ASCII is copied unit for unit.
    {L"p Gr\u00fc\u00df \"\u65e5 \u672c\"", {L"p", L"Gr\u00fc\u00df", L"\u65e5 \u672c"}},
};

inline size_t expected_argument_count(const command_line_split_case& c)
{
    size_t count = 0;
    while (count < sizeof c.arguments / sizeof c.arguments[0] && c.arguments[count] != nullptr) ++count;
    return count;
}
