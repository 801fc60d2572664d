#include "paths/path_template.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <wctype.h>

#include <windows.h>

#include "diagnostics/fatal.h"
#include "paths/environment.h"
#include "paths/path_components.h"
#include "paths/random_token_seed.h"
#include "paths/wide_buffer.h"
#include "payload/build_inputs.h"
#include "rules/template_scanner.h"
#include "rules/template_tokens.h"
#include "runtime/known_folders.h"
#include "runtime/system_calls.h"

namespace {

// GetSystemTimeAsFileTime as a signed count of 100 ns ticks since 1601.
int64_t system_time_ticks()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<int64_t>(ticks);
}

// A per-run value: the inherited or earlier one when the variable holds it,
// otherwise a fresh one that is stored before it is used, so that later
// expansions here and in child processes give the same text.
void append_per_run_value(wchar_t* cursor, size_t remaining, template_token kind)
{
    const char* variable = kind == template_token::random    ? random_variable
                           : kind == template_token::time_us ? time_us_variable
                                                             : start_time_variable;
    const wchar_t* stored = read_env_var(variable);
    if (stored != nullptr) {
        bounded_append(cursor, remaining, stored);
        return;
    }

    wchar_t value[32];
    value[0] = L'\0';
    if (kind == template_token::random) {
        wchar_t token[random_token_length + 1];
        make_random_token(token);
        bounded_copy(value, sizeof value / sizeof value[0], token);
    } else {
        char digits[32];
        const int64_t ticks = system_time_ticks();
        if (kind == template_token::time_us) {
            snprintf(digits, sizeof digits, "%06ld", static_cast<long>((ticks / 10) % 1000000));
        } else {
            snprintf(digits, sizeof digits, "%lld", static_cast<long long>(ticks));
        }
        append_ascii(digits, value, sizeof value / sizeof value[0]);
    }
    write_env_var(variable, value);
    bounded_append(cursor, remaining, value);
}

void append_process_id(wchar_t* cursor, size_t remaining)
{
    const wchar_t* marker = read_env_var(parent_marker_variable);
    if (marker != nullptr) {
        for (const wchar_t* unit = marker; *unit != L'\0'; ++unit) {
            if (!iswdigit(*unit)) {
                internal_limit_stop();
            }
        }
        bounded_append(cursor, remaining, marker);
        return;
    }
    char digits[24];
    snprintf(digits, sizeof digits, "%ld", static_cast<long>(GetCurrentProcessId()));
    append_ascii(digits, cursor, remaining);
}

const wchar_t* template_program = nullptr;

void append_program(wchar_t* cursor, size_t remaining)
{
    if (template_program != nullptr) {
        bounded_append(cursor, remaining, template_program);
        return;
    }
    if (__argc < 1 || __wargv == nullptr || __wargv[0] == nullptr) {
        internal_limit_stop();
    }
    bounded_append(cursor, remaining, __wargv[0]);
}

// The temporary directory, written by the system straight at the cursor. A
// call that fails or has no room writes nothing; that fails the expansion, as
// a failed folder lookup does, rather than letting the name fall back to the
// text before the token (with "{TEMP}" first: a drive root or the current
// directory).
bool append_temp_directory(wchar_t* cursor, size_t remaining)
{
    const DWORD length = remaining > MAXDWORD ? MAXDWORD : static_cast<DWORD>(remaining);
    const DWORD result = system_calls.get_temp_path(length, cursor);
    if (result == 0 || result >= length) {
        cursor[0] = L'\0';
        return false;
    }
    return true;
}

// Appends the value of one token at the cursor. Returns false when the
// expansion fails; sets strip for tokens whose value is a directory that may
// end in a backslash.
bool append_token_value(wchar_t* cursor, size_t remaining, template_token kind, bool& strip)
{
    switch (kind) {
    case template_token::temp:
        strip = true;
        return append_temp_directory(cursor, remaining);
    case template_token::program:
        append_program(cursor, remaining);
        return true;
    case template_token::program_base: {
        if (!expand_path_template(cursor, L"{PROGRAM}", remaining)) {
            return false;
        }
        const size_t length = wide_length(cursor);
        if (length >= 4 && _wcsicmp(cursor + length - 4, L".exe") == 0) {
            cursor[length - 4] = L'\0';
        }
        return true;
    }
    case template_token::program_dir: {
        if (!expand_path_template(cursor, L"{PROGRAM}", remaining)) {
            return false;
        }
        wchar_t* const cut = last_backslash(cursor);
        if (cut != nullptr) {
            *cut = L'\0';
        }
        return true;
    }
    case template_token::pid:
        append_process_id(cursor, remaining);
        return true;
    case template_token::home:
        strip = true;
        return append_shell_folder(cursor, folder_profile, remaining);
    case template_token::cache_dir:
        strip = true;
        return append_shell_folder(cursor, folder_local_app_data, remaining);
    case template_token::common_data:
        strip = true;
        return append_shell_folder(cursor, folder_common_app_data, remaining);
    case template_token::product:
        bounded_append(cursor, remaining, product_name);
        return true;
    case template_token::version:
        bounded_append(cursor, remaining, version_string);
        return true;
    case template_token::file_version:
        bounded_append(cursor, remaining, file_version);
        return true;
    case template_token::product_version:
        bounded_append(cursor, remaining, product_version);
        return true;
    case template_token::payload_id:
        bounded_append(cursor, remaining, payload_identity);
        return true;
    case template_token::random:
    case template_token::time_us:
    case template_token::time:
        append_per_run_value(cursor, remaining, kind);
        return true;
    case template_token::unknown:
        break;
    }
    return false;
}

}  // namespace

void set_template_program(const wchar_t* program)
{
    template_program = program;
}

namespace {

bool is_folder_token(template_token token)
{
    return token == template_token::temp || token == template_token::home || token == template_token::cache_dir ||
           token == template_token::common_data || token == template_token::program_dir;
}

bool expand_template_parts(wchar_t* output, const wchar_t* template_text, size_t capacity,
                           size_t* leading_folder_length)
{
    output[0] = L'\0';
    size_t length = 0;  // the cursor; capacity - length units remain
    const wchar_t* cursor = template_text;
    for (bool first = true;; first = false) {
        const template_part<wchar_t> part = next_template_part(cursor);
        switch (part.kind) {
        case template_part_kind::literal:
            // Each unit needs its own slot and the terminator's.
            for (size_t i = 0; i < part.length; ++i) {
                if (capacity - length <= 1) {
                    return false;
                }
                output[length++] = part.text[i];
                output[length] = L'\0';
            }
            break;
        case template_part_kind::token: {
            bool strip = false;
            const template_token token = find_template_token(part.text, part.length);
            if (!append_token_value(output + length, capacity - length, token, strip)) {
                return false;
            }
            length += wide_length(output + length);
            if (strip) {
                while (length > 0 && output[length - 1] == L'\\') {
                    output[--length] = L'\0';
                }
            }
            if (leading_folder_length != nullptr && first && is_folder_token(token)) *leading_folder_length = length;
            break;
        }
        case template_part_kind::dropped_token:
        case template_part_kind::open_token:
            break;
        case template_part_kind::end:
            return true;
        }
    }
}

}  // namespace

bool expand_path_template(wchar_t* output, const wchar_t* template_text, size_t capacity,
                          size_t* leading_folder_length)
{
    if (leading_folder_length != nullptr) *leading_folder_length = 0;
    return expand_template_parts(output, template_text, capacity, leading_folder_length);
}

bool append_shell_folder(wchar_t* output, int csidl, size_t remaining_capacity)
{
    wchar_t folder[MAX_PATH + 1];
    folder[0] = L'\0';
    if (system_calls.sh_get_folder_path(nullptr, csidl, nullptr, 0, folder) != S_OK) {
        return false;
    }
    folder[MAX_PATH] = L'\0';
    bounded_append(output, remaining_capacity, folder);
    return true;
}

void normalise_extraction_directory(wchar_t* directory)
{
    wchar_t full_path[extraction_directory_capacity];
    const DWORD result = GetFullPathNameW(directory, extraction_directory_capacity, full_path, nullptr);
    if (result == 0 || result >= extraction_directory_capacity) {
        internal_limit_stop();
    }
    bounded_copy(directory, extraction_directory_capacity, full_path);
}
