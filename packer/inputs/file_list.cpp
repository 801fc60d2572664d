#include "packer/inputs/file_list.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <map>

#include "packer/host/host_system.h"
#include "packer/host/path_text.h"
#include "packer/host/tool_failure.h"
#include "packer/inputs/build_defaults.h"
#include "packer/text/utf16_text.h"
#include "packer/text/windows_names.h"

namespace {

// Joins the components of text (separated by any of separators) with "\".
// A path of this system (path_form) may hold empty and "." components, which are
// dropped; otherwise they are refused. ".." is always refused, as is a
// text that leaves no component.
bool joined_name(const std::string& text, const char* separators, bool path_form, std::string* name)
{
    name->clear();
    size_t start = 0;
    for (;;) {
        size_t end = text.find_first_of(separators, start);
        std::string component = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (component.empty() || component == "." || component == "..") {
            if (!path_form || component == "..") return false;
        } else {
            if (!name->empty()) name->push_back('\\');
            *name += component;
        }
        if (end == std::string::npos) return !name->empty();
        start = end + 1;
    }
}

// Fails, naming the entry, unless every component of its record name can
// name a file on Windows.
void check_listed_name(const listed_file& file)
{
    std::u16string wide;
    if (!utf8_to_utf16(file.name, &wide)) {
        fail("%s: the record name '%s' is not valid UTF-8", file.where.c_str(), file.name.c_str());
    }
    for (size_t start = 0;;) {
        size_t end = wide.find(u'\\', start);
        std::u16string component =
            wide.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        if (const char* fault = windows_name_fault(component)) {
            fail("%s: cannot pack '%s': the name '%s' has %s", file.where.c_str(), file.source.c_str(),
                 utf16_to_utf8(component).c_str(), fault);
        }
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
}

// Where an earlier entry is, as seen from a later one: "line 2" in the
// same list, "LIST:2" in another.
std::string place_from(const listed_file& earlier, const listed_file& later)
{
    return earlier.list == later.list ? "line " + std::to_string(earlier.line) : earlier.where;
}

std::u16string name_key(const listed_file& file)
{
    std::u16string wide;
    utf8_to_utf16(file.name, &wide);  // checked by parse_file_list
    return windows_name_key(wide);
}

}  // namespace

void check_listed_names(const std::vector<listed_file>& files)
{
    std::map<std::u16string, size_t> names, directories;
    for (size_t i = 0; i < files.size(); ++i) {
        const listed_file& file = files[i];
        const std::u16string key = name_key(file);
        auto [found, added] = names.emplace(key, i);
        if (!added) {
            const listed_file& first = files[found->second];
            const std::string place = place_from(first, file);
            if (first.where == file.where) {
                fail("%s: '%s' is listed twice: the list '%s' is given twice", file.where.c_str(),
                     file.source.c_str(), file.list.c_str());
            }
            if (first.source == file.source && first.list == file.list) {
                fail("%s: '%s' is listed twice: lines %zu and %zu", file.where.c_str(), file.source.c_str(),
                     first.line, file.line);
            }
            if (first.source == file.source) {
                fail("%s: '%s' is listed twice: at %s and here", file.where.c_str(), file.source.c_str(),
                     first.where.c_str());
            }
            fail("%s: the record name '%s' is given at %s already (for '%s'); on Windows both would be one file",
                 file.where.c_str(), file.name.c_str(), place.c_str(), first.source.c_str());
        }
        for (size_t at = key.find(u'\\'); at != std::u16string::npos; at = key.find(u'\\', at + 1)) {
            directories.emplace(key.substr(0, at), i);
        }
    }
    for (const auto& [key, index] : directories) {
        auto file = names.find(key);
        if (file == names.end()) continue;
        const listed_file& needs = files[index];
        const listed_file& in_the_way = files[file->second];
        const listed_file& later = index > file->second ? needs : in_the_way;
        const listed_file& earlier = index > file->second ? in_the_way : needs;
        fail("%s: '%s' is a file, but '%s' needs a directory of that name (see %s)", later.where.c_str(),
             in_the_way.name.c_str(), needs.name.c_str(), place_from(earlier, later).c_str());
    }
}

std::vector<listed_file> parse_file_list(const std::string& text, const std::string& list_name)
{
    std::vector<listed_file> files;
    size_t line_number = 0;
    // A byte-order mark, as some Windows editors write at the start of a
    // UTF-8 file, is not part of the first name.
    const size_t first = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (size_t start = first; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        listed_file file;
        file.where = list_name + ":" + std::to_string(line_number);
        // A name ends at a NUL byte on every system: a list that holds one is
        // not the text it seems to be (a list written with -print0, say).
        if (line.find('\0') != std::string::npos) {
            fail("%s: a NUL byte in the line; a file list is text, one file a line", file.where.c_str());
        }
        file.list = list_name;
        file.line = line_number;
        size_t equals = line.find('=');
        file.source = native_path(line.substr(0, equals));
        if (file.source.empty()) fail("%s: no source file before '='", file.where.c_str());
        if (equals != std::string::npos) {
            if (!joined_name(line.substr(equals + 1), "\\/", false, &file.name)) {
                fail("%s: the record name '%s' has an empty, '.' or '..' component", file.where.c_str(),
                     line.substr(equals + 1).c_str());
            }
        } else if (root_length(file.source) > 0 || !joined_name(file.source, path_separators, true, &file.name)) {
            fail("%s: '%s' cannot name its record (absolute, or with a '..' component); give it "
                 "as SOURCE=RECORD\\NAME",
                 file.where.c_str(), file.source.c_str());
        }
        check_listed_name(file);
        files.push_back(std::move(file));
    }
    return files;
}

std::vector<listed_file> read_file_list(const std::string& path)
{
    if (path != "-") return parse_file_list(read_whole_file(path, "file list"), path);
    std::string text;
    char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, got);
    if (ferror(stdin)) fail("cannot read the file list from standard input: %s", strerror(errno));
    return parse_file_list(text, "standard input");
}
