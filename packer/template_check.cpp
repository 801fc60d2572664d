#include "packer/template_check.h"

#include "packer/utf16_text.h"

namespace {

bool same_name(const std::u16string& name, const char16_t* known)
{
    size_t i = 0;
    for (; i < name.size() && known[i]; ++i) {
        char16_t unit = name[i];
        if (unit >= u'a' && unit <= u'z')
            unit = (char16_t)(unit - u'a' + u'A');
        if (unit != known[i])
            return false;
    }
    return i == name.size() && known[i] == 0;
}

template <size_t count>
bool is_one_of(const std::u16string& name, const char16_t* const (&names)[count])
{
    for (const char16_t* known : names) {
        if (same_name(name, known))
            return true;
    }
    return false;
}

}  // namespace

template_check check_extraction_template(const std::u16string& text)
{
    template_check check{"", false, false};
    if (text.empty()) {
        check.fault = "the template is empty";
        return check;
    }
    bool in_token = false;
    std::u16string name;
    for (char16_t unit : text) {
        if (unit == u'{') {
            if (in_token) {
                check.fault = "a \"{\" inside the token {" + utf16_to_utf8(name) + ": tokens do not nest";
                return check;
            }
            in_token = true;
            name.clear();
        } else if (unit == u'}') {
            if (!in_token) {
                check.has_literal_close_brace = true;
                continue;
            }
            if (!is_one_of(name, template_token_names)) {
                check.fault = "unknown token {" + utf16_to_utf8(name) + "}";
                return check;
            }
            check.has_per_run_token = check.has_per_run_token || is_one_of(name, per_run_token_names);
            in_token = false;
        } else if (in_token) {
            name.push_back(unit);
        }
    }
    if (in_token)
        check.fault = "unclosed brace: the token {" + utf16_to_utf8(name) + " has no \"}\"";
    return check;
}
