// Paths as text, by the rules of the system voskar-pack runs on: what
// separates components, where a path's root ends, how a file name is joined
// to a directory. No system calls. Each function takes the rules to apply
// (posix for Linux and macOS, windows for Windows); host_path_style is the
// running system's.
#pragma once

#include <stddef.h>

#include <string>

enum class path_style { posix, windows };

#ifdef _WIN32
inline constexpr path_style host_path_style = path_style::windows;
#else
inline constexpr path_style host_path_style = path_style::posix;
#endif

// The separator the system writes: '\' on Windows, '/' elsewhere.
char native_separator(path_style style = host_path_style);

// Whether c separates components: '/' everywhere, '\' too on Windows.
bool is_path_separator(char c, path_style style = host_path_style);

// Length of path's root: the leading "/" (posix); on Windows "X:" and the
// separator after it, a leading separator, "\\server\share\" and the
// "\\?\" and "\\.\" prefixes with the drive after them. 0 for a relative
// path.
size_t root_length(const std::string& path, path_style style = host_path_style);

// path with every '/' written as '\' on Windows; unchanged elsewhere.
std::string native_path(const std::string& path, path_style style = host_path_style);

// path without separators at its end, except those that belong to its root:
// "dir/" gives "dir", "/" stays "/" and "C:\" stays "C:\".
std::string without_trailing_separators(const std::string& path, path_style style = host_path_style);

// dir, the native separator and name; no separator after a dir that ends
// in one (a root such as "/" or "C:\") or after a bare drive ("C:name" is
// relative to that drive's current directory).
std::string joined_path(const std::string& dir, const std::string& name, path_style style = host_path_style);

// The directory part of path: everything before its last component, without
// the separators in between but with its root ("C:\x" gives "C:\", "/x"
// gives "/"); "." when path has no directory part.
std::string directory_of(const std::string& path, path_style style = host_path_style);

// The last component of path (after the root and the last separator).
std::string file_name_of(const std::string& path, path_style style = host_path_style);
