#include "rules/template_scanner.h"

template <typename Unit>
template_part<Unit> next_template_part(const Unit*& cursor)
{
    const Unit* start = cursor;
    if (*start == 0) return {template_part_kind::end, start, 0};
    if (*start != '{') {
        const Unit* p = start;
        while (*p != 0 && *p != '{') ++p;
        cursor = p;
        return {template_part_kind::literal, start, static_cast<size_t>(p - start)};
    }
    const Unit* name = start + 1;
    const Unit* p = name;
    while (*p != 0 && *p != '{' && *p != '}') ++p;
    const size_t length = static_cast<size_t>(p - name);
    if (*p == '}') {
        cursor = p + 1;
        return {template_part_kind::token, name, length};
    }
    // A "{" stays under the cursor to start the next token; the end stays too.
    cursor = p;
    return {*p == '{' ? template_part_kind::dropped_token : template_part_kind::open_token, name, length};
}

// The launcher scans wide templates, voskar-pack UTF-16 ones.
template template_part<wchar_t> next_template_part(const wchar_t*& cursor);
template template_part<char16_t> next_template_part(const char16_t*& cursor);
