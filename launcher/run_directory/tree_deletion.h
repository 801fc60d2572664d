// Deleting a directory with everything below it, by the file system's own
// calls, for paths of any length.
#pragma once

#include <stdint.h>

#include <windows.h>

// Deletes directory and its whole tree, bottom-up, through "\\?\" paths:
// files (read-only ones too), then each directory once it is empty, the
// directory itself last. Nothing is deleted by name: each entry is opened
// without following a link and deleted through that handle, and only when
// the handle reports the entry's own place in the tree (below the name the
// directory's parent reports), so whatever a listing shows, nothing outside
// the tree is deleted or changed. A link of any kind, and a directory that
// is itself one, goes as the link or stays; what it leads to is never
// touched (under Wine a host symbolic link cannot be removed as a link, so
// it stays, with its directories). An entry that cannot be deleted (a file
// in use) is left and the rest goes on. Refuses, deleting nothing, a path
// that names no directory, a drive or share root, or a form that is not a
// full path. Iterative, in stack buffers (some 320 KiB) and, with helpers,
// a small heap block per directory and handed entry (where none can be had,
// that part is deleted on the calling thread): safe on any thread, and on
// two threads at once. Past the first 16 entries, on a
// machine with more than one processor, entries are deleted on helper
// threads of its own (two unless limit_tree_deletion_helpers says otherwise,
// at most eight), which end before it returns, while the walk lists on; each
// directory goes once its listing has ended and all its entries were tried,
// on whichever thread finished the last of them. Returns true when the
// directory is gone afterwards (also when it, or its parent, was not there).
bool delete_directory_tree(const wchar_t* directory);

// Caps the helper threads of every later deletion; 0 keeps it on the calling
// thread alone (the benchmarks' single-threaded floor).
void limit_tree_deletion_helpers(int count);

// For tests: the next deletion asks for the extended disposition again,
// though the system has refused it before (it is asked for once a process).
void forget_extended_disposition_refusal();

// How many helpers a deletion may have once freed_bytes have been given back
// (the decoder's window, freed before the clean-up): one per whole MiB, at
// least two and at most eight, so that the helpers never raise the run's
// peak memory (a thread holds about a mebibyte under Wine).
int helpers_for_freed_memory(uint64_t freed_bytes);

// Deletes the one entry that path (a full path) names: a directory with its
// tree as delete_directory_tree does, anything else (a file, a link of any
// kind) as itself through a checked handle, never what a link leads to.
// Returns true when nothing stands at path afterwards; false when the entry
// stays (under Wine, a host symbolic link, which cannot be removed as a link).
bool delete_tree_entry_at(const wchar_t* path);

// True when handle holds the entry that path (a full path) names, at that
// place: its name on the volume is the name below path's parent as that
// parent's own handle reports it, unit for unit. The check every deletion
// here makes, for callers that rename or write what they made.
bool handle_holds_path(HANDLE handle, const wchar_t* path);
