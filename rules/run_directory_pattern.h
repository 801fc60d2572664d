// Which directory names an extraction template can give a run, for finding
// the directories that dead runs left behind. A pure rule, shared by the
// launcher (wchar_t) and the packer (char16_t): no platform headers here.
//
// The rule: a sweep is possible only when the template's last path component
// holds {PID} and no earlier component holds a per-run token ({PID}, {TIME},
// {TIME_US}, {RANDOM}), so that every run of the build extracts beside every
// other, and the process id in a name tells whose it is. The component must
// also hold something besides {PID} and {TIME}: fixed text, another token,
// {TIME_US} or {RANDOM}; a name of digits alone could be anybody's. A name belongs to a
// run when it matches the last component exactly: its literal text as it
// stands, {PID} as decimal digits, {TIME_US} as six digits, {TIME} as digits,
// {RANDOM} as 11 base64url characters, and any other token as the value the
// caller gives it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rules/template_tokens.h"

enum class run_name_part : unsigned char {
    literal,      // text that must stand as it is
    process_id,   // {PID}: 1 to 10 decimal digits, the same in every place
    digits,       // {TIME}: one or more decimal digits
    six_digits,   // {TIME_US}
    random,       // {RANDOM}: 11 characters of A-Z a-z 0-9 - _
    other_token,  // any other token; text is its name, the caller puts its value in
};

template <typename Unit>
struct run_name_piece {
    run_name_part part;
    const Unit* text;  // literal: the text; other_token: the token's name
    size_t length;
};

// Pieces a last component may have; a template with more allows no sweep.
inline constexpr size_t run_name_piece_capacity = 32;

// Suffix that a sweep adds to a directory it has claimed. No template can put
// "{" into a name, so no run extracts to a name that ends with it.
inline constexpr char claimed_run_suffix[] = ".{swept}";
inline constexpr size_t claimed_run_suffix_length = 8;

namespace run_directory_pattern_detail {

template <typename Unit>
run_name_part token_part(const Unit* name, size_t length)
{
    switch (find_template_token(name, length)) {
    case template_token::pid:
        return run_name_part::process_id;
    case template_token::time:
        return run_name_part::digits;
    case template_token::time_us:
        return run_name_part::six_digits;
    case template_token::random:
        return run_name_part::random;
    default:
        return run_name_part::other_token;
    }
}

template <typename Unit>
bool is_digit(Unit unit)
{
    return unit >= '0' && unit <= '9';
}

template <typename Unit>
bool is_base64url(Unit unit)
{
    return (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z') || is_digit(unit) || unit == '-' ||
           unit == '_';
}

// Every way of reading a name, for one match. A name that the pieces can
// read with two different process ids ({TIME}{PID}_x as 12_x: 1 and 2, or
// none and 12) names nobody for certain: it is ambiguous and matches nothing.
template <typename Unit>
struct match_state {
    const run_name_piece<Unit>* pieces;
    size_t count;
    const Unit* name;
    size_t length;
    size_t pid_at;      // the {PID} digits of the reading in progress
    size_t pid_length;  // 0 until the first {PID} is read
    bool found;
    size_t found_at;
    size_t found_length;
    bool ambiguous;
    unsigned steps;  // bounds the search on pathological templates
};

// Readings of so many steps are given up (as ambiguous): no template in use
// comes near it.
inline constexpr unsigned match_step_limit = 100000;

template <typename Unit>
bool same_digits(const Unit* name, size_t a, size_t b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (name[a + i] != name[b + i]) return false;
    }
    return true;
}

// Reads name[at..length) with pieces[index..count), recording each complete
// reading; returns false once the search can stop (ambiguous).
template <typename Unit>
bool match_from(match_state<Unit>& m, size_t index, size_t at)
{
    if (++m.steps > match_step_limit) {
        m.ambiguous = true;
        return false;
    }
    if (index == m.count) {
        if (at != m.length) return true;
        if (!m.found) {
            m.found = true;
            m.found_at = m.pid_at;
            m.found_length = m.pid_length;
        } else if (m.found_length != m.pid_length || !same_digits(m.name, m.found_at, m.pid_at, m.pid_length)) {
            m.ambiguous = true;
            return false;
        }
        return true;
    }
    const run_name_piece<Unit>& piece = m.pieces[index];
    const size_t left = m.length - at;
    switch (piece.part) {
    case run_name_part::literal:
    case run_name_part::other_token:
        if (piece.length > left) return true;
        for (size_t i = 0; i < piece.length; ++i) {
            if (m.name[at + i] != piece.text[i]) return true;
        }
        return match_from(m, index + 1, at + piece.length);
    case run_name_part::six_digits:
    case run_name_part::random: {
        const size_t width = piece.part == run_name_part::six_digits ? 6 : 11;
        if (width > left) return true;
        for (size_t i = 0; i < width; ++i) {
            const Unit unit = m.name[at + i];
            if (piece.part == run_name_part::six_digits ? !is_digit(unit) : !is_base64url(unit)) return true;
        }
        return match_from(m, index + 1, at + width);
    }
    case run_name_part::process_id:
        if (m.pid_length != 0) {
            // A later {PID} repeats the first.
            if (m.pid_length > left || !same_digits(m.name, at, m.pid_at, m.pid_length)) return true;
            return match_from(m, index + 1, at + m.pid_length);
        }
        [[fallthrough]];
    case run_name_part::digits: {
        size_t run = 0;
        while (run < left && is_digit(m.name[at + run])) ++run;
        const bool is_pid = piece.part == run_name_part::process_id;
        if (is_pid && run > 10) run = 10;
        for (; run > 0; --run) {
            if (is_pid) {
                m.pid_at = at;
                m.pid_length = run;
            }
            const bool go_on = match_from(m, index + 1, at + run);
            if (is_pid) m.pid_length = 0;
            if (!go_on) return false;
        }
        return true;
    }
    }
    return true;
}

}  // namespace run_directory_pattern_detail

// Splits the last path component of an extraction template (after its last
// "\" or "/" outside a token) into pieces, scanning as the expander does: a
// "{" starts a token (and restarts one that is open), "}" ends it, a "}"
// outside a token is literal, a token still open at the end is dropped.
// Returns false, and a sweep is not possible, when that component holds no
// {PID} or nothing but {PID} and {TIME}, an earlier one holds a per-run
// token, or it has more pieces than capacity.
template <typename Unit>
bool parse_run_name_pattern(const Unit* text, run_name_piece<Unit>* pieces, size_t capacity, size_t* count)
{
    using namespace run_directory_pattern_detail;
    *count = 0;
    bool in_token = false;
    const Unit* name = nullptr;
    const Unit* literal = nullptr;  // start of the literal run being collected
    bool per_run_before = false;
    bool per_run_here = false;
    bool has_pid = false;
    bool distinct = false;  // more than digits: see the rule above
    bool fits = true;
    auto add = [&](run_name_part part, const Unit* start, size_t length) {
        if (*count == capacity) {
            fits = false;
            return;
        }
        pieces[(*count)++] = run_name_piece<Unit>{part, start, length};
    };
    const Unit* p = text;
    for (; *p != 0; ++p) {
        const Unit unit = *p;
        if (unit == '{') {
            if (!in_token && literal != nullptr) {
                add(run_name_part::literal, literal, static_cast<size_t>(p - literal));
            }
            literal = nullptr;
            in_token = true;
            name = p + 1;
        } else if (in_token && unit == '}') {
            in_token = false;
            const size_t length = static_cast<size_t>(p - name);
            const run_name_part part = token_part(name, length);
            if (part == run_name_part::process_id) has_pid = true;
            if (part != run_name_part::other_token) per_run_here = true;
            if (part != run_name_part::process_id && part != run_name_part::digits) distinct = true;
            add(part, name, length);
        } else if (!in_token && (unit == '\\' || unit == '/')) {
            // Everything so far was an earlier component.
            per_run_before = per_run_before || per_run_here;
            per_run_here = false;
            *count = 0;
            has_pid = false;
            distinct = false;
            fits = true;
            literal = nullptr;
        } else if (!in_token) {
            if (literal == nullptr) literal = p;
            distinct = true;
        }
    }
    if (!in_token && literal != nullptr) add(run_name_part::literal, literal, static_cast<size_t>(p - literal));
    return has_pid && distinct && !per_run_before && fits;
}

// Whether a template allows a sweep at all (see parse_run_name_pattern).
template <typename Unit>
bool template_allows_sweep(const Unit* text)
{
    run_name_piece<Unit> pieces[run_name_piece_capacity];
    size_t count = 0;
    return parse_run_name_pattern(text, pieces, run_name_piece_capacity, &count);
}

// True when name[0..length) is a name that the pieces can give a run, every
// other_token piece already turned into its value; then *process_id holds the
// value of its {PID} digits. A value beyond 32 bits, or a name that the
// pieces can read with two different ids, matches nothing.
template <typename Unit>
bool match_run_name(const run_name_piece<Unit>* pieces, size_t count, const Unit* name, size_t length,
                    uint32_t* process_id)
{
    run_directory_pattern_detail::match_state<Unit> m{pieces, count, name, length, 0, 0, false, 0, 0, false, 0};
    run_directory_pattern_detail::match_from(m, 0, 0);
    if (!m.found || m.ambiguous || m.found_length == 0) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < m.found_length; ++i) {
        value = value * 10 + static_cast<uint64_t>(name[m.found_at + i] - '0');
    }
    if (value > 0xFFFFFFFFu) return false;
    *process_id = static_cast<uint32_t>(value);
    return true;
}

// True when name[0..length) is a name that a sweep gave a directory it
// claimed: a run's name followed by claimed_run_suffix.
template <typename Unit>
bool match_claimed_run_name(const run_name_piece<Unit>* pieces, size_t count, const Unit* name, size_t length)
{
    if (length <= claimed_run_suffix_length) return false;
    const size_t base = length - claimed_run_suffix_length;
    for (size_t i = 0; i < claimed_run_suffix_length; ++i) {
        if (name[base + i] != static_cast<Unit>(claimed_run_suffix[i])) return false;
    }
    uint32_t process_id = 0;
    return match_run_name(pieces, count, name, base, &process_id);
}
