// The records of a payload: the main program DLL first, then every regular
// file below the given directories, named as the launcher will extract them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "packer/inputs/file_list.h"
#include "rules/record_format.h"

// One file to pack.
struct pack_record {
    std::string source;   // path of the file on this machine
    std::u16string name;  // record name: relative path with "\" separators
    uint64_t size;        // size in bytes when it was collected
    std::string where{};  // "LIST:LINE" for a file of a --files-from list, else ""
};

// Units of a record path set aside for the extraction directory. The
// launcher joins the directory, a backslash and the name in one buffer of
// record_path_capacity units with its terminator; names are held to what is
// left beside a directory of up to 259 units (the classic MAX_PATH less its
// terminator), far more than the default template yields (~80 units).
inline constexpr size_t extraction_directory_reserve = 259;
inline constexpr size_t record_name_limit = record_path_capacity - 1 - 1 - extraction_directory_reserve;

// Length of the extraction directory that a default template typically
// gives; names that pass MAX_PATH below it draw a warning.
inline constexpr size_t typical_extraction_directory = 80;

// Collects the records of main_dll (named by its file name) and of every
// regular file below each of dirs (named by its path relative to that dir),
// in the order: main DLL, then each dir in the order given, its files sorted
// by path, component by component, bytewise, then the listed files in the
// order given. Symbolic links are followed; a file that is main_dll itself
// is not added again, and one that is output (the executable being written,
// when an earlier pack left it there) is not added at all; other kinds of
// files below a dir are skipped with a warning. An output that is main_dll,
// or a file to pack that voskar-pack did not write, is refused: packing
// would replace it. Fails with one line on: an unreadable or missing main_dll, dir or
// listed file, a dir that is not a directory, a listed file that is not a
// regular file, a directory loop, a name that is not UTF-8 or that Windows
// cannot hold, and the faults that check_record_names finds.
std::vector<pack_record> collect_records(const std::string& main_dll, const std::vector<std::string>& dirs,
                                         const std::vector<listed_file>& listed = {}, const std::string& output = "");

// Fails with one line on: a name longer than record_name_limit units, two
// names that Windows sees as the same file (equal but for letter case, or
// packed from two dirs), a file whose name is a directory that another
// record needs, or a name that the launcher keeps for itself
// (record_name_is_reserved). Warns once when names pass MAX_PATH below a typical
// extraction directory.
void check_record_names(const std::vector<pack_record>& records);
