// Checks an extraction template when packing, so that a template the
// launcher cannot expand is refused once instead of failing at every run.
#pragma once

#include <string>

// Names the launcher's template language knows, compared without regard to
// the case of ASCII letters.
inline constexpr const char16_t* template_token_names[] = {
    u"TEMP",    u"PROGRAM", u"PROGRAM_BASE", u"PROGRAM_DIR",     u"PID",    u"HOME",    u"CACHE_DIR",
    u"PRODUCT", u"VERSION", u"FILE_VERSION", u"PRODUCT_VERSION", u"RANDOM", u"TIME_US", u"TIME",
};

// Tokens whose value differs between two runs started at once.
inline constexpr const char16_t* per_run_token_names[] = {u"PID", u"TIME", u"TIME_US", u"RANDOM"};

struct template_check {
    std::string fault;       // why the template is refused; empty when it is accepted
    bool has_per_run_token;  // holds at least one of per_run_token_names
    bool has_literal_close_brace;  // a "}" outside a token, which the launcher copies as it stands
};

// Refuses: an empty template, a token outside template_token_names (the
// empty "{}" included), a "{" inside a token (the launcher would drop what
// came before it) and a token still open at the end. A "}" outside a token
// is accepted: the launcher copies it like any other character.
template_check check_extraction_template(const std::u16string& text);
