// The nested instance's command line from the launcher's own; the quoting
// rule itself is in argument_quoting.cpp.
#include "launcher/child/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "diagnostics/fatal.h"
#include "paths/executable_path.h"
#include "rules/argument_quoting.h"
#include "runtime/system_calls.h"

namespace {

wchar_t child_command_line[child_command_line_capacity];

// The appends keep the line's length, so that building a line of 32,767
// units stays linear. As with the bounded append, text that does not fit
// with its terminator is the internal limit stop.
void put_unit(wchar_t* line, size_t capacity, size_t& length, wchar_t unit)
{
    if (!append_command_line_unit(line, capacity, length, unit)) internal_limit_stop();
}

void put_argument(wchar_t* line, size_t capacity, size_t& length, const wchar_t* argument)
{
    if (!append_quoted_argument(line, capacity, length, argument)) internal_limit_stop();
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
    size_t length = terminated_length(line, capacity);
    put_argument(line, capacity, length, argument);
}

const wchar_t* build_child_command_line()
{
    child_command_line[0] = L'\0';
    size_t length = 0;

    // The launcher's own split, not the runtime's vector: this is the split
    // the child's runtime will mirror. The vector is never released.
    int count = 0;
    wchar_t** arguments = system_calls.command_line_to_argv(GetCommandLineW(), &count);
    if (arguments == nullptr) internal_limit_stop();

    // Argument 0 is always the module path, even if the split gave nothing.
    put_argument(child_command_line, child_command_line_capacity, length, module_path());
    for (int i = 1; i < count; ++i) {
        put_unit(child_command_line, child_command_line_capacity, length, L' ');
        put_argument(child_command_line, child_command_line_capacity, length, arguments[i]);
    }
    return child_command_line;
}

const wchar_t* build_program_command_line(const wchar_t* program)
{
    child_command_line[0] = L'\0';
    size_t length = 0;
    // A Windows path holds no double quote, so quoting it needs no escape.
    put_unit(child_command_line, child_command_line_capacity, length, L'"');
    for (const wchar_t* p = program; *p != L'\0'; ++p) {
        put_unit(child_command_line, child_command_line_capacity, length, *p);
    }
    put_unit(child_command_line, child_command_line_capacity, length, L'"');
    const wchar_t* tail = text_after_argument0(GetCommandLineW());
    if (*tail != L'\0' && *tail != L' ' && *tail != L'\t') {
        put_unit(child_command_line, child_command_line_capacity, length, L' ');
    }
    for (const wchar_t* p = tail; *p != L'\0'; ++p) {
        put_unit(child_command_line, child_command_line_capacity, length, *p);
    }
    return child_command_line;
}
