#include "packer/text/windows_names.h"

#include "packer/host/host_system.h"

namespace {

bool is_reserved_device(const std::u16string& component)
{
    // Windows ignores an extension and blanks before it: "con.txt" and
    // "nul .log" name devices too.
    size_t end = component.find(u'.');
    if (end == std::u16string::npos) end = component.size();
    while (end > 0 && component[end - 1] == u' ') --end;
    std::u16string base = windows_name_key(component.substr(0, end));
    static const char16_t* const plain[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
    for (const char16_t* name : plain) {
        if (base == name) return true;
    }
    if (base.size() == 4 && (base.compare(0, 3, u"COM") == 0 || base.compare(0, 3, u"LPT") == 0)) {
        char16_t digit = base[3];
        // Superscript one, two and three count as digits here.
        return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
    }
    return false;
}

}  // namespace

const char* windows_name_fault(const std::u16string& component)
{
    if (component.empty()) return "an empty name";
    if (component == u"." || component == u"..") return "a \".\" or \"..\" component";
    for (char16_t unit : component) {
        if (unit < 0x20) return "a control character, which Windows file names cannot hold";
        switch (unit) {
        case u'<':
        case u'>':
        case u':':
        case u'"':
        case u'|':
        case u'?':
        case u'*':
            return "one of the characters < > : \" | ? *, which Windows file names cannot hold";
        case u'\\':
            return "a backslash, which Windows reads as a directory separator";
        default:
            break;
        }
    }
    char16_t last = component.back();
    if (last == u'.' || last == u' ') return "a trailing dot or blank, which Windows drops";
    if (is_reserved_device(component)) return "a device name reserved by Windows";
    if (component.size() > windows_component_limit) {
        return "more than 255 UTF-16 units, the longest name Windows holds";
    }
    return nullptr;
}

std::u16string windows_name_key(const std::u16string& name)
{
    std::u16string key = name;
    for (char16_t& unit : key) {
        if (unit >= u'a' && unit <= u'z') {
            unit = static_cast<char16_t>(unit - u'a' + u'A');
        } else if (unit >= 0x80 && (unit < 0xD800 || unit > 0xDFFF)) {
            unit = upper_case_unit(unit);
        }
    }
    return key;
}
