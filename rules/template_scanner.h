// Reading an extraction template into its parts: literal text and tokens.
// The rule of the template language, shared by the launcher's expander and
// voskar-pack's template check; no platform headers here.
//
// A "{" starts a token and "}" ends it; the units between are its name. A
// "{" inside a token starts it again, and what it had collected is dropped.
// A "}" outside a token is literal text. A token still open when the
// template ends is dropped. There is no escape.
#pragma once

#include <stddef.h>

enum class template_part_kind : unsigned char {
    literal,        // units that stand for themselves (a "}" among them)
    token,          // the name of a closed token, without its braces
    dropped_token,  // the name a further "{" cut short (that "{" starts the next token)
    open_token,     // the name of a token the template's end cut short; the end follows
    end,            // the template's terminator; the cursor stays on it
};

template <typename Unit>
struct template_part {
    template_part_kind kind;
    const Unit* text;  // the literal units or the name; points into the template
    size_t length;     // units of text, not terminated
};

// The part at cursor (a terminated template), moving the cursor past it. A
// literal part runs up to the next "{" or the end; a name may be empty.
template <typename Unit>
template_part<Unit> next_template_part(const Unit*& cursor);
