#include "packer/host/path_text.h"

namespace {

bool is_drive_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Past "X:" and one separator after it, from start.
size_t past_drive(const std::string& path, size_t start, path_style style)
{
    if (path.size() < start + 2 || !is_drive_letter(path[start]) || path[start + 1] != ':') return start;
    size_t end = start + 2;
    if (end < path.size() && is_path_separator(path[end], style)) ++end;
    return end;
}

// Past the component that starts at start and one separator after it.
size_t past_component(const std::string& path, size_t start, path_style style)
{
    size_t end = start;
    while (end < path.size() && !is_path_separator(path[end], style)) ++end;
    return end < path.size() ? end + 1 : end;
}

}  // namespace

char native_separator(path_style style)
{
    return style == path_style::windows ? '\\' : '/';
}

bool is_path_separator(char c, path_style style)
{
    return c == '/' || (style == path_style::windows && c == '\\');
}

size_t root_length(const std::string& path, path_style style)
{
    if (style == path_style::posix) return !path.empty() && path[0] == '/' ? 1 : 0;
    if (path.size() >= 2 && is_path_separator(path[0], style) && is_path_separator(path[1], style)) {
        // "\\?\C:\", "\\.\C:\" or a share: "\\server\share\".
        if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && is_path_separator(path[3], style)) {
            return past_drive(path, 4, style);
        }
        return past_component(path, past_component(path, 2, style), style);
    }
    if (!path.empty() && is_path_separator(path[0], style)) return 1;
    return past_drive(path, 0, style);
}

std::string native_path(const std::string& path, path_style style)
{
    std::string text = path;
    if (style == path_style::windows) {
        for (char& c : text) {
            if (c == '/') c = '\\';
        }
    }
    return text;
}

std::string without_trailing_separators(const std::string& path, path_style style)
{
    size_t root = root_length(path, style);
    size_t end = path.size();
    while (end > root && is_path_separator(path[end - 1], style)) --end;
    return path.substr(0, end);
}

std::string joined_path(const std::string& dir, const std::string& name, path_style style)
{
    if (dir.empty()) return name;
    bool bare_drive = style == path_style::windows && dir.size() == 2 && is_drive_letter(dir[0]) && dir[1] == ':';
    if (bare_drive || is_path_separator(dir.back(), style)) return dir + name;
    return dir + native_separator(style) + name;
}

std::string directory_of(const std::string& path, path_style style)
{
    size_t root = root_length(path, style);
    size_t end = path.size();
    while (end > root && !is_path_separator(path[end - 1], style)) --end;
    if (end == 0) return ".";
    while (end > root && is_path_separator(path[end - 1], style)) --end;
    return path.substr(0, end);
}

std::string file_name_of(const std::string& path, path_style style)
{
    size_t start = path.size();
    size_t root = root_length(path, style);
    while (start > root && !is_path_separator(path[start - 1], style)) --start;
    return path.substr(start);
}
