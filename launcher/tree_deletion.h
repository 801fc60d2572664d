// Deleting a directory with everything below it, by the file system's own
// calls, for paths of any length.
#pragma once

// Deletes directory and its whole tree, bottom-up, through "\\?\" paths:
// files (a read-only attribute cleared first), then each directory once it is
// empty, the directory itself last. A reparse point (junction, symbolic link,
// mount point) is removed as the link itself and never followed, and so is a
// directory that is itself one. Every path it deletes is the directory or
// begins with the directory and a backslash. An entry that cannot be deleted
// (a file in use) is left and the rest goes on. Refuses, deleting nothing, a
// path that names no directory, a drive or share root, or a form that is not
// a full path. Iterative, in stack buffers only: safe on any thread, and on
// two threads at once. Past the first 16 entries, on a machine with more than
// one processor, the entries of each directory are deleted on two threads of
// its own, which end before it returns; the
// directory itself goes once they are done. Returns true when the directory
// is gone afterwards (also when it was not there).
bool delete_directory_tree(const wchar_t* directory);

// Caps the helper threads of every later deletion; 0 keeps it on the calling
// thread alone (the benchmarks' single-threaded floor).
void limit_tree_deletion_helpers(int count);
