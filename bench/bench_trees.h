// The application trees of the benchmarks, derived like the bulk tree of the
// extraction tests from each file's index (names, sizes and bytes), so that
// two runs always write the same tree:
//   "1k"   the bulk tree itself: 1,000 files, some 90 MiB, up to four levels;
//   "10k"  10,000 files of the same total size in 2,110 directories (three
//          levels: 10, 100 and 2,000 leaves of five files), more directories
//          than the launcher's known-directory cache holds;
//   "360m" 1,000 files with the bulk tree's names and four times its sizes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tests/common/bulk_tree.h"

namespace bench_trees {

struct tree {
    const char* name;
    size_t file_count;
    std::string (*file_name)(size_t index);  // "/" separators
    uint64_t (*file_size)(size_t index);
};

inline std::string host_name(const std::wstring& name)
{
    std::string out;
    for (wchar_t unit : name) out += unit == L'\\' ? '/' : static_cast<char>(unit);
    return out;
}

inline std::string bulk_name(size_t index)
{
    return host_name(bulk_tree::file_name(index));
}

inline uint64_t bulk_size(size_t index)
{
    return bulk_tree::file_size(index);
}

inline std::string many_name(size_t index)
{
    const size_t leaf = index / 5;
    char name[64];
    snprintf(name, sizeof name, "d1_%zu/d2_%zu/d3_%zu/file_%05zu.bin", leaf % 10, leaf / 10 % 10, leaf / 100, index);
    return name;
}

// The bulk tree's ten large files and edge sizes; small files a tenth the size.
inline uint64_t many_size(size_t index)
{
    if (index < bulk_tree::edge_size_count) return bulk_tree::edge_sizes[index];
    if (index % 1000 == 50) return 7u * 1024 * 1024 + index * 13;
    return bulk_tree::mix(static_cast<uint32_t>(index) + 1) % 4000;
}

inline uint64_t large_size(size_t index)
{
    if (index < bulk_tree::edge_size_count) return bulk_tree::edge_sizes[index];
    if (index % 100 == 50) return 28u * 1024 * 1024 + index * 13;
    return bulk_tree::mix(static_cast<uint32_t>(index) + 1) % 160000;
}

inline const tree trees[] = {
    {"1k", bulk_tree::file_count, bulk_name, bulk_size},
    {"10k", 10000, many_name, many_size},
    {"360m", bulk_tree::file_count, bulk_name, large_size},
};

}  // namespace bench_trees
