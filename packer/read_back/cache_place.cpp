#include "packer/read_back/cache_place.h"

#include <stdlib.h>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "packer/text/utf16_text.h"
#include "rules/template_scanner.h"
#include "rules/template_tokens.h"

namespace {

std::string value_of(const std::map<std::string, std::string>& values, const char* name)
{
    auto found = values.find(name);
    return found != values.end() ? found->second : std::string();
}

// The per-user folders, in the form the caller wants them.
struct folder_names {
    std::string temp, home, cache_dir;
};

// The template with every fixed token put in; the folders as folders gives
// them; tokens of where the executable lies kept as they are written.
std::string expanded_place(const std::map<std::string, std::string>& values, const folder_names& folders)
{
    std::u16string text;
    utf8_to_utf16(value_of(values, "extraction_template"), &text);
    std::string place;
    const char16_t* cursor = text.c_str();
    for (;;) {
        template_part<char16_t> part = next_template_part(cursor);
        if (part.kind == template_part_kind::end) break;
        const std::u16string piece(part.text, part.length);
        if (part.kind == template_part_kind::literal) {
            place += utf16_to_utf8(piece);
            continue;
        }
        if (part.kind != template_part_kind::token) continue;
        switch (find_template_token(part.text, part.length)) {
        case template_token::temp:
            place += folders.temp;
            break;
        case template_token::home:
            place += folders.home;
            break;
        case template_token::cache_dir:
            place += folders.cache_dir;
            break;
        case template_token::product:
            place += value_of(values, "product_name");
            break;
        case template_token::version:
            place += value_of(values, "version_string");
            break;
        case template_token::file_version:
            place += value_of(values, "file_version");
            break;
        case template_token::product_version:
            place += value_of(values, "product_version");
            break;
        case template_token::payload_id:
            place += value_of(values, "payload_identity");
            break;
        default:
            place += "{" + utf16_to_utf8(piece) + "}";
            break;
        }
    }
    return place;
}

// The folder to delete to clear the cache: the one that holds every
// version's copy when the template ends in \{PAYLOAD_ID}, else the copy's own.
std::string clearing_folder(const std::map<std::string, std::string>& values, const std::string& place,
                            char separator)
{
    std::string text = value_of(values, "extraction_template");
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const std::string last = "\\{PAYLOAD_ID}";
    if (upper.size() <= last.size() || upper.compare(upper.size() - last.size(), last.size(), last) != 0) {
        return place;
    }
    size_t cut = place.rfind(separator);
    return cut == std::string::npos ? place : place.substr(0, cut);
}

std::string wine_user()
{
#ifndef _WIN32
    if (const struct passwd* entry = getpwuid(getuid())) return entry->pw_name;
#endif
    const char* user = getenv("USER");
    return user != nullptr && *user != 0 ? user : "<user>";
}

std::string wine_prefix()
{
    const char* prefix = getenv("WINEPREFIX");
    if (prefix != nullptr && *prefix != 0) return prefix;
    const char* home = getenv("HOME");
    return std::string(home != nullptr ? home : "~") + "/.wine";
}

}  // namespace

std::string cache_place_on_windows(const std::map<std::string, std::string>& values)
{
    return expanded_place(values, {"%TEMP%", "%USERPROFILE%", "%LOCALAPPDATA%"});
}

std::string cache_place_under_wine(const std::map<std::string, std::string>& values, const std::string& prefix,
                                   const std::string& user)
{
    const std::string profile = "C:\\users\\" + user;
    std::string windows =
        expanded_place(values, {profile + "\\AppData\\Local\\Temp", profile, profile + "\\AppData\\Local"});
    // A drive-letter path; anything else (a token of where the executable
    // lies) is shown as it stands, with Linux's separators.
    std::string linux_path;
    size_t rest = 0;
    if (windows.size() >= 3 && windows[1] == ':' && windows[2] == '\\' &&
        ((windows[0] >= 'A' && windows[0] <= 'Z') || (windows[0] >= 'a' && windows[0] <= 'z'))) {
        const char drive = static_cast<char>(windows[0] | 0x20);
        linux_path = prefix + (drive == 'c' ? std::string("/drive_c") : std::string("/dosdevices/") + drive + ":");
        rest = 2;
    }
    for (size_t i = rest; i < windows.size(); ++i) linux_path += windows[i] == '\\' ? '/' : windows[i];
    return linux_path;
}

bool find_cache_place(const std::map<std::string, std::string>& values, cache_place* place)
{
    if (value_of(values, "cache_mode") != "1") return false;
    place->on_windows = cache_place_on_windows(values);
    place->wine_prefix = wine_prefix();
    place->under_wine = cache_place_under_wine(values, place->wine_prefix, wine_user());
    return true;
}

std::string cache_place_lines(const std::map<std::string, std::string>& values)
{
    cache_place place;
    if (!find_cache_place(values, &place)) return "";
    std::string text = "cache: " + place.on_windows + "\n";
    text += "cache under Wine (prefix " + place.wine_prefix + "): " + place.under_wine + "\n";
    text += "cache clearing: delete " + clearing_folder(values, place.on_windows, '\\') + " (under Wine " +
            clearing_folder(values, place.under_wine, '/') +
            ") while no copy of the program runs; the next start unpacks again\n";
    return text;
}
