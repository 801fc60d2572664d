#include "packer/inputs/template_check.h"

#include "packer/text/utf16_text.h"
#include "rules/template_scanner.h"
#include "rules/template_tokens.h"

template_check check_extraction_template(const std::u16string& text)
{
    template_check check{"", false, false};
    if (text.empty()) {
        check.fault = "the template is empty";
        return check;
    }
    const char16_t* cursor = text.c_str();
    for (;;) {
        const template_part<char16_t> part = next_template_part(cursor);
        const std::u16string name(part.text, part.length);
        switch (part.kind) {
        case template_part_kind::literal:
            if (name.find(u'}') != std::u16string::npos) check.has_literal_close_brace = true;
            break;
        case template_part_kind::token: {
            const template_token_entry* entry = find_template_token_entry(part.text, part.length);
            if (entry == nullptr) {
                check.fault = "unknown token {" + utf16_to_utf8(name) + "}";
                return check;
            }
            check.has_per_run_token = check.has_per_run_token || entry->per_run;
            break;
        }
        case template_part_kind::dropped_token:
            check.fault = "a \"{\" inside the token {" + utf16_to_utf8(name) + ": tokens do not nest";
            return check;
        case template_part_kind::open_token:
            check.fault = "unclosed brace: the token {" + utf16_to_utf8(name) + " has no \"}\"";
            return check;
        case template_part_kind::end:
            return check;
        }
    }
}

std::string per_run_token_list(const char* last_separator)
{
    std::string list;
    size_t left = 0;
    for (const template_token_entry& entry : template_token_table) left += entry.per_run ? 1 : 0;
    for (const template_token_entry& entry : template_token_table) {
        if (!entry.per_run) continue;
        if (!list.empty()) list += left == 1 ? last_separator : ", ";
        list += std::string("{") + entry.name + "}";
        --left;
    }
    return list;
}
