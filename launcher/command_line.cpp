// Re-quoting the launcher's arguments for the nested instance.
#include "launcher/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "diagnostics/fatal.h"
#include "paths/executable_path.h"
#include "runtime/system_calls.h"

namespace {

wchar_t child_command_line[child_command_line_capacity];

// An append into a line whose length is tracked, so that building a line of
// 32,767 units stays linear. The same rule as the bounded append: the text
// and its terminator must fit, else the internal limit stop.
struct line_writer {
    wchar_t* line;
    size_t capacity;
    size_t length;

    void put(wchar_t unit)
    {
        if (length + 2 > capacity) internal_limit_stop();
        line[length++] = unit;
        line[length] = L'\0';
    }

    void put_backslashes(size_t count)
    {
        for (size_t i = 0; i < count; ++i) put(L'\\');
    }
};

bool needs_quotes(const wchar_t* argument)
{
    if (argument[0] == L'\0') return true;
    for (const wchar_t* p = argument; *p != L'\0'; ++p) {
        switch (*p) {
        case L' ': case L'\t': case L'\n': case L'\v': case L'"':
            return true;
        default:
            break;
        }
    }
    return false;
}

void append_argument(line_writer& out, const wchar_t* argument)
{
    if (!needs_quotes(argument)) {
        for (const wchar_t* p = argument; *p != L'\0'; ++p) out.put(*p);
        return;
    }
    // Inside quotes a backslash run is literal unless a quote follows it:
    // before a quote of the argument it doubles and gains one to escape the
    // quote; before the closing quote it doubles so the quote stays a
    // delimiter.
    out.put(L'"');
    const wchar_t* p = argument;
    for (;;) {
        size_t backslashes = 0;
        while (*p == L'\\') {
            ++backslashes;
            ++p;
        }
        if (*p == L'\0') {
            out.put_backslashes(2 * backslashes);
            out.put(L'"');
            return;
        }
        if (*p == L'"') {
            out.put_backslashes(2 * backslashes + 1);
        } else {
            out.put_backslashes(backslashes);
        }
        out.put(*p);
        ++p;
    }
}

size_t terminated_length(const wchar_t* line, size_t capacity)
{
    size_t length = 0;
    while (length < capacity && line[length] != L'\0') ++length;
    if (length == capacity) internal_limit_stop();
    return length;
}

}  // namespace

void append_command_line_argument(wchar_t* line, size_t capacity, const wchar_t* argument)
{
    line_writer out{line, capacity, terminated_length(line, capacity)};
    append_argument(out, argument);
}

const wchar_t* build_child_command_line()
{
    child_command_line[0] = L'\0';
    line_writer out{child_command_line, child_command_line_capacity, 0};

    // The launcher's own split, not the runtime's vector: this is the split
    // the child's runtime will mirror. The vector is never released.
    int count = 0;
    wchar_t** arguments = system_calls.command_line_to_argv(GetCommandLineW(), &count);
    if (arguments == nullptr) internal_limit_stop();

    // Argument 0 is always the module path, even if the split gave nothing.
    append_argument(out, module_path());
    for (int i = 1; i < count; ++i) {
        out.put(L' ');
        append_argument(out, arguments[i]);
    }
    return child_command_line;
}
