// Creation of the missing parent directories of record paths, with a
// process-global cache of known directories (at most 1,024 entries; the
// first is the home directory's, looked up when a request could be it). A bare drive ("D:") always counts as
// existing.
#pragma once

#include <stddef.h>

inline constexpr size_t known_directory_limit = 1024;

// Makes sure the directory that holds path's last component exists, creating
// missing ancestors: a directory is tried before its parents, and the parents
// only after that attempt failed. Returns true when the directory exists or was
// created, or the path has no parent part. Aborts when path has 4,096 units or
// more. The climb is iterative, so any path that fits cannot exhaust the stack.
bool ensure_parent_directories(const wchar_t* path);

// Makes sure this one directory exists, without creating parents. Returns true
// when it is known, is a bare drive, was created or already existed.
bool ensure_directory(const wchar_t* path);

// Tells the creator that directory (a full path) did not exist when this run
// began: neither it nor anything below it can then be the home directory, so
// the home directory is looked up only for a request outside it (the first
// time the climb goes above it). Null or empty forgets it.
void set_new_directory_root(const wchar_t* directory);

// For tests: the number of cache entries, and emptying the cache (entries are
// leaked, as the launcher never releases them).
size_t known_directory_count();
void forget_known_directories();
