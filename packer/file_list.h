// The lists of --files-from: one file to pack a line, as SOURCE or
// SOURCE=RECORD\NAME.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// One line of a list, its record name not yet checked.
struct listed_file {
    std::string source;  // path of the file on this machine
    std::string name;    // record name in UTF-8, components joined by "\"
    std::string where;   // "LIST:LINE", for messages
};

// Splits the text of a list named list_name into its entries. Empty lines
// (and a carriage return ending a line) are skipped. A line holds SOURCE,
// or SOURCE=NAME with the first "=" as the separator; NAME may use "\" or
// "/" between components. Without NAME the record is named by SOURCE itself,
// which must then be a relative path without ".." components ("." and
// doubled slashes are dropped). Fails with one line naming the list and
// line for an empty SOURCE or NAME, an empty, "." or ".." component of NAME,
// and a SOURCE that cannot serve as a name.
std::vector<listed_file> parse_file_list(const std::string& text, const std::string& list_name);

// Reads and parses the list at path; "-" reads standard input.
std::vector<listed_file> read_file_list(const std::string& path);
