// Checks an extraction template when packing, so that a template the
// launcher cannot expand is refused once instead of failing at every run.
// The token names are those of rules/template_tokens.h.
#pragma once

#include <string>

struct template_check {
    std::string fault;             // why the template is refused; empty when it is accepted
    bool has_per_run_token;        // holds at least one token whose value differs between two runs
    bool has_literal_close_brace;  // a "}" outside a token, which the launcher copies as it stands
};

// Refuses: an empty template, a token outside the token table (the empty
// "{}" included), a "{" inside a token (the launcher would drop what came
// before it) and a token still open at the end. A "}" outside a token is
// accepted: the launcher copies it like any other character.
template_check check_extraction_template(const std::u16string& text);

// The per-run tokens in braces, in the table's order, "{A}, {B}" and so on
// with last_separator (", " or " or ") before the last one.
std::string per_run_token_list(const char* last_separator);
