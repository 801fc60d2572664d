// voskar-pack's --files-from reader over arbitrary lists: it gives entries
// or fails through voskar-pack's failure path, never anything else. What it
// gives is checked (line numbers rising, a source and a name each, the name's
// components joined by "\" and none empty, "." or "..", no NUL anywhere),
// and the same list read with a byte-order mark in front, or with CRLF line
// ends, gives the same outcome. The names of a list it accepts then go
// through the check for names Windows sees as one.
//
// Input: the list.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "packer/inputs/file_list.h"
#include "tests/fuzz/fuzz_fault.h"

namespace {

struct outcome {
    bool parsed = false;
    std::vector<listed_file> files;
};

outcome parse(const std::string& text)
{
    outcome result;
    try {
        result.files = parse_file_list(text, "list");
        result.parsed = true;
    } catch (const fuzz_fault& fault) {
        if (fault.kind != fault_kind::tool_failure) abort();
    }
    return result;
}

bool same(const outcome& a, const outcome& b)
{
    if (a.parsed != b.parsed || a.files.size() != b.files.size()) return false;
    for (size_t i = 0; i < a.files.size(); ++i) {
        if (a.files[i].source != b.files[i].source || a.files[i].name != b.files[i].name ||
            a.files[i].line != b.files[i].line)
            return false;
    }
    return true;
}

void check_name(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos) abort();
    for (size_t start = 0;;) {
        const size_t end = name.find('\\', start);
        const std::string part = name.substr(start, end == std::string::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..") abort();
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const outcome read = parse(text);
    if (read.parsed) {
        size_t lines = 1;
        for (char c : text) lines += c == '\n';
        if (read.files.size() > lines) abort();
        size_t previous = 0;
        for (const listed_file& file : read.files) {
            if (file.line <= previous || file.line > lines || file.source.empty()) abort();
            if (file.source.find('\0') != std::string::npos || file.name.find('\0') != std::string::npos) abort();
            // The mark is dropped at the start of the list only.
            if (file.line == 1 && file.source.compare(0, 3, "\xEF\xBB\xBF") == 0 &&
                text.compare(0, 6, "\xEF\xBB\xBF\xEF\xBB\xBF") != 0)
                abort();
            check_name(file.name);
            previous = file.line;
        }
    }
    if (text.compare(0, 3, "\xEF\xBB\xBF") != 0 && !same(read, parse("\xEF\xBB\xBF" + text))) abort();
    if (text.find('\r') == std::string::npos) {
        std::string crlf;
        for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        if (!same(read, parse(crlf))) abort();
    }
    if (read.parsed) {
        try {
            check_listed_names(read.files);
        } catch (const fuzz_fault& fault) {
            if (fault.kind != fault_kind::tool_failure) abort();
        }
    }
    return 0;
}
