// Arguments and the form in which the child command line carries each: read
// by the host test of the quoting rule and by the Windows test that splits the
// written forms back with CommandLineToArgvW.
#pragma once

struct quoting_case {
    const wchar_t* argument;
    const wchar_t* written;
};

inline const quoting_case quoting_cases[] = {
    {L"abc", L"abc"},
    {L"a\\b", L"a\\b"},
    {L"", L"\"\""},
    {L"a b", L"\"a b\""},
    {L"a\"b", L"\"a\\\"b\""},
    {L"a\\\"b", L"\"a\\\\\\\"b\""},
    {L"x\\\\ y", L"\"x\\\\ y\""},
    {L"C:\\dir name\\", L"\"C:\\dir name\\\\\""},
    {L"a b\\\\", L"\"a b\\\\\\\\\""},
    {L"a\tb", L"\"a\tb\""},
    // Beyond the worked examples: the other characters that force quotes,
    // backslash runs in unquoted and quoted arguments, and non-ASCII text.
    {L"a\nb", L"\"a\nb\""},
    {L"a\vb", L"\"a\vb\""},
    {L"\"", L"\"\\\"\""},
    {L"\\\\\\\"", L"\"\\\\\\\\\\\\\\\"\""},
    {L"tail\\\\", L"tail\\\\"},
    {L"\\\\server\\share", L"\\\\server\\share"},
    {L" ", L"\" \""},
    {L"Gr\u00fc\u00df \u65e5\u672c \U0001F600", L"\"Gr\u00fc\u00df \u65e5\u672c \U0001F600\""},
    {L"\u00e9t\u00e9", L"\u00e9t\u00e9"},
};
