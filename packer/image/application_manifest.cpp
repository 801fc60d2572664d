#include "packer/image/application_manifest.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <vector>

namespace {

// --- writing ------------------------------------------------------------------

const char manifest_head[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                             "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n";

const char supported_systems[] = "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\n"
                                 "    <application>\n"
                                 "      <!-- Windows Vista -->\n"
                                 "      <supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>\n"
                                 "      <!-- Windows 7 -->\n"
                                 "      <supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>\n"
                                 "      <!-- Windows 8 -->\n"
                                 "      <supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>\n"
                                 "      <!-- Windows 8.1 -->\n"
                                 "      <supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>\n"
                                 "      <!-- Windows 10 -->\n"
                                 "      <supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>\n"
                                 "    </application>\n"
                                 "  </compatibility>\n";

const char common_controls[] =
    "  <dependency>\n"
    "    <dependentAssembly>\n"
    "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"\n"
    "                        processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
    "    </dependentAssembly>\n"
    "  </dependency>\n";

// Each setting in the namespace of the Windows release that introduced it.
const char ns_2005[] = "http://schemas.microsoft.com/SMI/2005/WindowsSettings";
const char ns_2016[] = "http://schemas.microsoft.com/SMI/2016/WindowsSettings";
const char ns_2019[] = "http://schemas.microsoft.com/SMI/2019/WindowsSettings";

std::string setting(const char* name, const char* ns, const char* value)
{
    return std::string("      <") + name + " xmlns=\"" + ns + "\">" + value + "</" + name + ">\n";
}

struct dpi_entry {
    dpi_mode mode;
    const char* option;
    const char* dpi_aware;      // Windows Vista to 8.1
    const char* dpi_awareness;  // Windows 10 1607 on, which then ignores dpiAware
};

const dpi_entry dpi_table[] = {
    {dpi_mode::unaware, "unaware", "false", "unaware"},
    {dpi_mode::system, "system", "true", "system"},
    {dpi_mode::per_monitor, "per-monitor", "true/pm", "PerMonitor"},
    {dpi_mode::per_monitor_v2, "per-monitor-v2", "true/pm", "PerMonitorV2, PerMonitor"},
};

struct level_entry {
    const char* option;
    const char* manifest;
};

const level_entry level_table[] = {
    {"as-invoker", "asInvoker"},
    {"highest-available", "highestAvailable"},
    {"require-administrator", "requireAdministrator"},
};

// --- reading ------------------------------------------------------------------

struct xml_element {
    std::string local_name;  // without a prefix
    std::map<std::string, std::string> attributes;
    std::string text;  // character data directly inside, references replaced
};

struct xml_reader {
    const std::string& text;
    size_t at = 0;
    std::string fault;
    size_t fault_at = 0;
    std::vector<xml_element> elements;  // in document order
};

bool failed(xml_reader& r, const std::string& what)
{
    if (r.fault.empty()) {
        r.fault = what;
        r.fault_at = r.at;
    }
    return false;
}

bool starts(const xml_reader& r, const char* prefix)
{
    return r.text.compare(r.at, strlen(prefix), prefix) == 0;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void skip_space(xml_reader& r)
{
    while (r.at < r.text.size() && is_space(r.text[r.at])) ++r.at;
}

// Names: ASCII letters, '_', ':' and any character outside ASCII to start;
// digits, '.' and '-' too after that.
bool name_start(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool name_part(unsigned char c)
{
    return name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool read_name(xml_reader& r, std::string* name)
{
    if (r.at >= r.text.size() || !name_start(static_cast<unsigned char>(r.text[r.at]))) {
        return failed(r, "a name expected");
    }
    size_t start = r.at;
    while (r.at < r.text.size() && name_part(static_cast<unsigned char>(r.text[r.at]))) ++r.at;
    *name = r.text.substr(start, r.at - start);
    return true;
}

void append_utf8(std::string* out, unsigned long code)
{
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | code >> 6));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | code >> 12));
        out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | code >> 18));
        out->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// At '&': one entity or character reference, its character appended.
bool read_reference(xml_reader& r, std::string* out)
{
    size_t end = r.text.find(';', r.at);
    if (end == std::string::npos || end - r.at > 12) {
        return failed(r, "a '&' that starts no reference (write &amp; for the character)");
    }
    std::string body = r.text.substr(r.at + 1, end - r.at - 1);
    static const std::pair<const char*, char> entities[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& entity : entities) {
        if (body == entity.first) {
            out->push_back(entity.second);
            r.at = end + 1;
            return true;
        }
    }
    if (body.size() >= 2 && body[0] == '#') {
        bool hex = body[1] == 'x';
        const char* digits = body.c_str() + (hex ? 2 : 1);
        char* stop = nullptr;
        unsigned long code = *digits ? strtoul(digits, &stop, hex ? 16 : 10) : 0;
        bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                       (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        if (*digits && *digits != '-' && *digits != '+' && stop && *stop == '\0' && allowed) {
            append_utf8(out, code);
            r.at = end + 1;
            return true;
        }
        return failed(r, "a character reference '&" + body + ";' to no allowed character");
    }
    return failed(r, "an unknown entity '&" + body + ";' (XML knows &lt; &gt; &amp; &quot; &apos;)");
}

// Up to and past terminator, which must come; what is between must not hold
// forbidden.
bool skip_past(xml_reader& r, const char* terminator, const char* what, const char* forbidden = nullptr)
{
    size_t end = r.text.find(terminator, r.at);
    if (forbidden) {
        size_t bad = r.text.find(forbidden, r.at);
        if (bad != std::string::npos && (end == std::string::npos || bad < end)) {
            r.at = bad;
            return failed(r, std::string("\"") + forbidden + "\" inside " + what);
        }
    }
    if (end == std::string::npos) return failed(r, std::string(what) + " that is never closed");
    r.at = end + strlen(terminator);
    return true;
}

// Whether an XML declaration starts at r.at: "<?xml" followed by a blank
// or the end of the instruction (a target that merely begins with "xml"
// is an ordinary processing instruction).
bool at_xml_declaration(const xml_reader& r)
{
    if (!starts(r, "<?xml")) return false;
    const size_t next = r.at + 5;
    return next >= r.text.size() || is_space(r.text[next]) || r.text[next] == '?';
}

// Refuses an XML declaration at r.at: one is allowed only as the very first
// thing of the document (after a byte-order mark), where read_document
// takes it before anything else.
bool refuse_misplaced_declaration(xml_reader& r)
{
    return failed(r, "an XML declaration that is not at the very start of the document");
}

// Comments, processing instructions and blanks between the markup that
// matters; a DOCTYPE is refused.
bool read_misc(xml_reader& r)
{
    for (;;) {
        skip_space(r);
        if (starts(r, "<!--")) {
            r.at += 4;
            if (!skip_past(r, "-->", "a comment", "--")) return false;
        } else if (at_xml_declaration(r)) {
            return refuse_misplaced_declaration(r);
        } else if (starts(r, "<?")) {
            r.at += 2;
            if (!skip_past(r, "?>", "a processing instruction")) return false;
        } else if (starts(r, "<!DOCTYPE")) {
            return failed(r, "a document type declaration, which a manifest must not have");
        } else {
            return true;
        }
    }
}

std::string local_part(const std::string& name)
{
    size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

bool read_element(xml_reader& r, int depth);

bool read_content(xml_reader& r, const std::string& name, size_t index, int depth)
{
    for (;;) {
        if (r.at >= r.text.size()) return failed(r, "the element <" + name + "> is never closed");
        char c = r.text[r.at];
        if (c == '&') {
            std::string character;
            if (!read_reference(r, &character)) return false;
            r.elements[index].text += character;
        } else if (c != '<') {
            if (starts(r, "]]>")) return failed(r, "\"]]>\" in text");
            r.elements[index].text.push_back(c);
            ++r.at;
        } else if (starts(r, "</")) {
            r.at += 2;
            std::string closing;
            size_t name_at = r.at;
            if (!read_name(r, &closing)) return false;
            if (closing != name) {
                r.at = name_at;
                return failed(r, "</" + closing + "> closes <" + name + ">");
            }
            skip_space(r);
            if (!starts(r, ">")) return failed(r, "'>' expected to end </" + name + ">");
            ++r.at;
            return true;
        } else if (starts(r, "<!--")) {
            r.at += 4;
            if (!skip_past(r, "-->", "a comment", "--")) return false;
        } else if (starts(r, "<![CDATA[")) {
            size_t start = r.at + 9;
            r.at = start;
            if (!skip_past(r, "]]>", "a CDATA section")) return false;
            r.elements[index].text += r.text.substr(start, r.at - 3 - start);
        } else if (at_xml_declaration(r)) {
            return refuse_misplaced_declaration(r);
        } else if (starts(r, "<?")) {
            r.at += 2;
            if (!skip_past(r, "?>", "a processing instruction")) return false;
        } else if (starts(r, "<!")) {
            return failed(r, "markup '<!' that XML does not allow here");
        } else if (!read_element(r, depth + 1)) {
            return false;
        }
    }
}

// At '<': one element with its attributes and content.
bool read_element(xml_reader& r, int depth)
{
    if (depth > 256) return failed(r, "elements nested more than 256 deep");
    ++r.at;
    std::string name;
    if (!read_name(r, &name)) return false;
    size_t index = r.elements.size();
    r.elements.push_back(xml_element{local_part(name), {}, ""});
    for (;;) {
        size_t before = r.at;
        skip_space(r);
        if (r.at >= r.text.size()) return failed(r, "the tag <" + name + " is never closed");
        if (starts(r, "/>")) {
            r.at += 2;
            return true;
        }
        if (starts(r, ">")) {
            ++r.at;
            return read_content(r, name, index, depth);
        }
        if (r.at == before) return failed(r, "a blank expected before an attribute");
        std::string attribute;
        size_t attribute_at = r.at;
        if (!read_name(r, &attribute)) return false;
        skip_space(r);
        if (!starts(r, "=")) return failed(r, "'=' expected after the attribute " + attribute);
        ++r.at;
        skip_space(r);
        if (r.at >= r.text.size() || (r.text[r.at] != '"' && r.text[r.at] != '\'')) {
            return failed(r, "the value of the attribute " + attribute + " is not in quotes");
        }
        char quote = r.text[r.at++];
        std::string value;
        for (;;) {
            if (r.at >= r.text.size()) {
                return failed(r, "the value of the attribute " + attribute + " is never closed");
            }
            char c = r.text[r.at];
            if (c == quote) {
                ++r.at;
                break;
            }
            if (c == '<') return failed(r, "a '<' in the value of the attribute " + attribute);
            if (c == '&') {
                if (!read_reference(r, &value)) return false;
                continue;
            }
            value.push_back(c);
            ++r.at;
        }
        if (!r.elements[index].attributes.emplace(attribute, value).second) {
            r.at = attribute_at;
            return failed(r, "the attribute " + attribute + " is given twice");
        }
    }
}

// The offset of the first byte that is not part of valid UTF-8, or npos.
size_t invalid_utf8_at(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > text.size() || (length == 2 && c < 0xC2) ||
            (c == 0xF4 && static_cast<unsigned char>(text[i + 1]) > 0x8F) || c > 0xF4) {
            return i;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return i;
        }
        if (length == 3) {
            unsigned char second = static_cast<unsigned char>(text[i + 1]);
            if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0)) return i;
        }
        if (length == 4 && c == 0xF0 && static_cast<unsigned char>(text[i + 1]) < 0x90) return i;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return i;
        i += length;
    }
    return std::string::npos;
}

xml_reader read_document(const std::string& text)
{
    xml_reader r{text, 0, "", 0, {}};
    size_t bad = invalid_utf8_at(text);
    if (bad != std::string::npos) {
        r.at = bad;
        failed(r, "a byte that is not UTF-8 text");
        r.at = 0;
        return r;
    }
    if (starts(r, "\xEF\xBB\xBF")) r.at = 3;
    if (at_xml_declaration(r)) {
        r.at += 2;
        if (!skip_past(r, "?>", "the XML declaration")) return r;
    }
    if (!read_misc(r)) return r;
    if (!starts(r, "<")) {
        return failed(r, r.at >= text.size() ? "no root element" : "text before the root element"), r;
    }
    if (!read_element(r, 0)) return r;
    if (!read_misc(r)) return r;
    if (r.at < text.size()) failed(r, "more after the root element");
    return r;
}

std::string trimmed(const std::string& text)
{
    size_t start = 0, end = text.size();
    while (start < end && is_space(text[start])) ++start;
    while (end > start && is_space(text[end - 1])) --end;
    return text.substr(start, end - start);
}

}  // namespace

std::string manifest_identity_name(const std::string& product_utf8)
{
    std::string name;
    for (size_t i = 0; i < product_utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(product_utf8[i]);
        if ((c & 0xC0) == 0x80) continue;  // the rest of a character already replaced
        bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
        name.push_back(kept ? static_cast<char>(c) : '_');
    }
    size_t start = name.find_first_not_of('.');
    size_t end = name.find_last_not_of('.');
    name = start == std::string::npos ? "" : name.substr(start, end - start + 1);
    return name.empty() ? "Application" : name;
}

std::string application_manifest(const manifest_settings& settings)
{
    std::string text = manifest_head;
    text += "  <assemblyIdentity type=\"win32\" name=\"" + settings.identity_name + "\" version=\"" +
            settings.identity_version + "\" processorArchitecture=\"amd64\"/>\n";
    text += supported_systems;
    std::string windows_settings;
    if (settings.utf8_code_page) windows_settings += setting("activeCodePage", ns_2019, "UTF-8");
    for (const dpi_entry& entry : dpi_table) {
        if (entry.mode == settings.dpi) {
            windows_settings += setting("dpiAware", ns_2005, entry.dpi_aware);
            windows_settings += setting("dpiAwareness", ns_2016, entry.dpi_awareness);
        }
    }
    if (settings.long_path_aware) windows_settings += setting("longPathAware", ns_2016, "true");
    if (!windows_settings.empty()) {
        text += "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n    <windowsSettings>\n" +
                windows_settings + "    </windowsSettings>\n  </application>\n";
    }
    text += common_controls;
    text += "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
            "    <security>\n"
            "      <requestedPrivileges>\n"
            "        <requestedExecutionLevel level=\"" +
            settings.execution_level +
            "\" uiAccess=\"false\"/>\n"
            "      </requestedPrivileges>\n"
            "    </security>\n"
            "  </trustInfo>\n"
            "</assembly>\n";
    return text;
}

bool dpi_mode_named(const std::string& text, dpi_mode* mode)
{
    for (const dpi_entry& entry : dpi_table) {
        if (text == entry.option) {
            *mode = entry.mode;
            return true;
        }
    }
    return false;
}

const char* dpi_mode_name(dpi_mode mode)
{
    for (const dpi_entry& entry : dpi_table) {
        if (entry.mode == mode) return entry.option;
    }
    return "unset";
}

std::string execution_level_named(const std::string& text)
{
    for (const level_entry& entry : level_table) {
        if (text == entry.option || text == entry.manifest) return entry.manifest;
    }
    return "";
}

std::string manifest_fault(const std::string& text)
{
    xml_reader r = read_document(text);
    if (r.fault.empty() && (r.elements.empty() || r.elements[0].local_name != "assembly")) {
        return "line 1, column 1: the root element is <" + (r.elements.empty() ? "" : r.elements[0].local_name) +
               ">, not the <assembly> of an application manifest";
    }
    if (r.fault.empty()) return "";
    size_t line = 1, column = 1;
    for (size_t i = 0; i < r.fault_at && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    char where[64];
    snprintf(where, sizeof where, "line %zu, column %zu: ", line, column);
    return where + r.fault;
}

declared_manifest read_manifest_declarations(const std::string& text)
{
    xml_reader r = read_document(text);
    declared_manifest declared;
    bool in_dependency = false;
    for (const xml_element& element : r.elements) {
        const std::string& name = element.local_name;
        auto attribute = [&](const char* key) {
            auto found = element.attributes.find(key);
            return found == element.attributes.end() ? std::string() : found->second;
        };
        if (name == "dependency" || name == "dependentAssembly") in_dependency = true;
        if (name == "assemblyIdentity" && !in_dependency && declared.identity_name.empty()) {
            declared.identity_name = attribute("name");
            declared.identity_version = attribute("version");
        } else if (name == "activeCodePage") {
            declared.active_code_page = trimmed(element.text);
        } else if (name == "dpiAware") {
            declared.dpi_aware = trimmed(element.text);
        } else if (name == "dpiAwareness") {
            declared.dpi_awareness = trimmed(element.text);
        } else if (name == "longPathAware") {
            declared.long_path_aware = trimmed(element.text);
        } else if (name == "requestedExecutionLevel") {
            declared.execution_level = attribute("level");
        }
    }
    return declared;
}
