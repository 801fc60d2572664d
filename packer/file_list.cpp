#include "packer/file_list.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "packer/build_defaults.h"
#include "packer/host_system.h"
#include "packer/path_text.h"
#include "packer/tool_failure.h"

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
            if (!path_form || component == "..")
                return false;
        } else {
            if (!name->empty())
                name->push_back('\\');
            *name += component;
        }
        if (end == std::string::npos)
            return !name->empty();
        start = end + 1;
    }
}

}  // namespace

std::vector<listed_file> parse_file_list(const std::string& text, const std::string& list_name)
{
    std::vector<listed_file> files;
    size_t line_number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        listed_file file;
        file.where = list_name + ":" + std::to_string(line_number);
        size_t equals = line.find('=');
        file.source = native_path(line.substr(0, equals));
        if (file.source.empty())
            fail("%s: no source file before '='", file.where.c_str());
        if (equals != std::string::npos) {
            if (!joined_name(line.substr(equals + 1), "\\/", false, &file.name))
                fail("%s: the record name '%s' has an empty, '.' or '..' component", file.where.c_str(),
                     line.substr(equals + 1).c_str());
        } else if (root_length(file.source) > 0 || !joined_name(file.source, path_separators, true, &file.name)) {
            fail("%s: '%s' cannot name its record (absolute, or with a '..' component); give it "
                 "as SOURCE=RECORD\\NAME",
                 file.where.c_str(), file.source.c_str());
        }
        files.push_back(std::move(file));
    }
    return files;
}

std::vector<listed_file> read_file_list(const std::string& path)
{
    if (path != "-")
        return parse_file_list(read_whole_file(path, "file list"), path);
    std::string text;
    char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, stdin)) > 0)
        text.append(buffer, got);
    if (ferror(stdin))
        fail("cannot read the file list from standard input: %s", strerror(errno));
    return parse_file_list(text, "standard input");
}
