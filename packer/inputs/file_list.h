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
    std::string list;    // the list's name as messages give it
    size_t line;         // its line number, from 1
};

// Splits the text of a list named list_name into its entries. Empty lines
// (and a carriage return ending a line) are skipped. A line holds SOURCE,
// or SOURCE=NAME with the first "=" as the separator; NAME may use "\" or
// "/" between components. Without NAME the record is named by SOURCE itself,
// which must then be a relative path without ".." components ("." and
// doubled slashes are dropped). Fails with one line naming the list and
// line for an empty SOURCE or NAME, an empty, "." or ".." component of NAME,
// a SOURCE that cannot serve as a name, a name that is not UTF-8, a
// and a component that Windows cannot hold as a file name (windows_name_fault).
std::vector<listed_file> parse_file_list(const std::string& text, const std::string& list_name);

// Fails with one line naming the later list and line when two entries of
// files (in one list or several) give names that Windows sees as one file,
// "listed twice" when they name the same source as well, or when one
// entry's name is a directory that another entry's name needs.
void check_listed_names(const std::vector<listed_file>& files);

// Reads and parses the list at path; "-" reads standard input.
std::vector<listed_file> read_file_list(const std::string& path);
