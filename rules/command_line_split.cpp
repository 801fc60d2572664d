#include "rules/command_line_split.h"

namespace {

bool is_separator(wchar_t unit)
{
    return unit == L' ' || unit == L'\t';
}

// The output side: units written so far and the arguments begun.
struct split_output {
    wchar_t* units;
    size_t unit_capacity;
    size_t length;
    size_t* starts;
    size_t start_capacity;
    size_t& count;
};

bool put(split_output& out, wchar_t unit)
{
    if (out.length == out.unit_capacity) return false;
    out.units[out.length++] = unit;
    return true;
}

bool begin_argument(split_output& out)
{
    if (out.count == out.start_capacity) return false;
    out.starts[out.count++] = out.length;
    return true;
}

// Argument 0, read from line; returns the text after it, or null when it does
// not fit.
const wchar_t* program_name(const wchar_t* line, split_output& out)
{
    if (!begin_argument(out)) return nullptr;
    const wchar_t* p = line;
    if (*p == L'"') {
        for (++p; *p != L'\0' && *p != L'"'; ++p) {
            if (!put(out, *p)) return nullptr;
        }
        if (*p == L'"') ++p;
    } else {
        for (; *p != L'\0' && !is_separator(*p); ++p) {
            if (!put(out, *p)) return nullptr;
        }
    }
    return put(out, L'\0') ? p : nullptr;
}

// One later argument from p, which is not a separator; returns the text after
// it, or null when it does not fit.
const wchar_t* later_argument(const wchar_t* p, split_output& out)
{
    if (!begin_argument(out)) return nullptr;
    bool quoted = false;
    while (*p != L'\0' && (quoted || !is_separator(*p))) {
        if (*p == L'\\') {
            size_t backslashes = 0;
            while (*p == L'\\') {
                ++backslashes;
                ++p;
            }
            if (*p != L'"') {
                for (size_t i = 0; i < backslashes; ++i) {
                    if (!put(out, L'\\')) return nullptr;
                }
                continue;
            }
            for (size_t i = 0; i < backslashes / 2; ++i) {
                if (!put(out, L'\\')) return nullptr;
            }
            if (backslashes % 2 == 1) {
                if (!put(out, L'"')) return nullptr;
                ++p;
            }
            // An even run leaves the quote to open or close a quoted part.
            continue;
        }
        if (*p == L'"') {
            if (quoted && p[1] == L'"') {
                if (!put(out, L'"')) return nullptr;
                p += 2;
                quoted = false;
            } else {
                quoted = !quoted;
                ++p;
            }
            continue;
        }
        if (!put(out, *p)) return nullptr;
        ++p;
    }
    return put(out, L'\0') ? p : nullptr;
}

}  // namespace

bool split_command_line(const wchar_t* line, wchar_t* units, size_t unit_capacity, size_t* starts,
                        size_t start_capacity, size_t& count)
{
    count = 0;
    if (*line == L'\0') return true;
    split_output out{units, unit_capacity, 0, starts, start_capacity, count};
    const wchar_t* p = program_name(line, out);
    if (p == nullptr) return false;
    for (;;) {
        while (is_separator(*p)) ++p;
        if (*p == L'\0') return true;
        p = later_argument(p, out);
        if (p == nullptr) return false;
    }
}
