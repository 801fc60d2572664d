// The tokens of the extraction template language: the one list of their
// names, read by the launcher's expander and sweep and by voskar-pack's
// template check and help text. A pure table: no platform headers here.
#pragma once

#include <stddef.h>

enum class template_token : unsigned char {
    temp,
    home,
    cache_dir,
    common_data,
    program,
    program_base,
    program_dir,
    product,
    version,
    file_version,
    product_version,
    payload_id,
    pid,
    time,
    time_us,
    random,
    unknown,  // a name outside the table, the empty one included
};

struct template_token_entry {
    const char* name;  // upper case, without the braces
    template_token token;
    bool per_run;  // its value differs between two runs started at once
};

// In the order voskar-pack's help lists them: the fixed tokens, then the
// per-run ones. The lookup does not depend on the order (names match whole).
inline constexpr template_token_entry template_token_table[] = {
    {"TEMP", template_token::temp, false},
    {"HOME", template_token::home, false},
    {"CACHE_DIR", template_token::cache_dir, false},
    {"COMMON_DATA", template_token::common_data, false},
    {"PROGRAM", template_token::program, false},
    {"PROGRAM_BASE", template_token::program_base, false},
    {"PROGRAM_DIR", template_token::program_dir, false},
    {"PRODUCT", template_token::product, false},
    {"VERSION", template_token::version, false},
    {"FILE_VERSION", template_token::file_version, false},
    {"PRODUCT_VERSION", template_token::product_version, false},
    {"PAYLOAD_ID", template_token::payload_id, false},
    {"PID", template_token::pid, true},
    {"TIME", template_token::time, true},
    {"TIME_US", template_token::time_us, true},
    {"RANDOM", template_token::random, true},
};

// The entry of a token name: name[0..length) compared whole with each name of
// the table, only the ASCII letters folded (temp, Temp and TEMP are one
// token). Null for a name outside the table.
template <typename Unit>
constexpr const template_token_entry* find_template_token_entry(const Unit* name, size_t length)
{
    for (const template_token_entry& entry : template_token_table) {
        size_t i = 0;
        for (; i < length && entry.name[i] != '\0'; ++i) {
            Unit unit = name[i];
            if (unit >= 'a' && unit <= 'z') unit = static_cast<Unit>(unit - 'a' + 'A');
            if (unit != static_cast<Unit>(entry.name[i])) break;
        }
        if (i == length && entry.name[i] == '\0') return &entry;
    }
    return nullptr;
}

// The token of name[0..length), template_token::unknown outside the table.
template <typename Unit>
constexpr template_token find_template_token(const Unit* name, size_t length)
{
    const template_token_entry* entry = find_template_token_entry(name, length);
    return entry != nullptr ? entry->token : template_token::unknown;
}
