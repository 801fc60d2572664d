// The launcher's process-global state that several parts share: the record
// loop writes it, child launch and cleanup read it, and cleanup may run on the
// console handler's thread while the main thread still works.
#pragma once

#include <atomic>

#include <windows.h>

#include "paths/path_template.h"
#include "rules/record_format.h"

// Full path of the extraction directory: written before the console handler is
// registered, never changed afterwards.
extern wchar_t extraction_directory[extraction_directory_capacity];

// How many units at the front of extraction_directory the folder token its
// template begins with gave (0: it begins otherwise): the folder that is the
// user's or the system's to lay out, through links as they like.
extern size_t extraction_folder_length;

// The template this run's directory was expanded from: the build's, or the
// per-run one of a cache build that cannot use its cache. The sweep reads it.
extern const wchar_t* run_template;

// Set once when the record loop begins; cleanup deletes nothing before.
extern std::atomic<bool> extraction_started;

// Whether something stood at the extraction directory's path before this run
// unpacked anything (a template without a per-run token can name a directory
// that is the user's, or another run's). Written by the extracting instance
// before extraction_started is set; cleanup then deletes nothing.
extern bool extraction_directory_was_there;

extern wchar_t record_name[record_path_capacity];
extern wchar_t record_path[record_path_capacity];        // extraction directory, "\", record_name
extern wchar_t first_record_path[record_path_capacity];  // the main program DLL

// The record file that the record loop is writing, else INVALID_HANDLE_VALUE.
// It shares no deletion, so the clean-up after a fatal exit closes it first.
extern HANDLE open_record_file;

// Closes open_record_file when a file is open, and clears it: the first step
// of both clean-ups after a fatal exit (the default one and the cache's).
// With discard the file goes first, through its handle (one opened with
// deletion access), so that nothing that took its name meanwhile goes.
void close_open_record_file(bool discard);

// The child's process handle while the main thread waits for it, else null.
// Shared with the console control handler under the rule in cleanup.h.
extern HANDLE child_process;

// Guards child_process. The main thread takes it to store the handle and, after
// its own wait and exit-code query, to close the handle and clear the slot; it
// never holds it while waiting. cleanup holds it while it waits on the child
// and terminates it, so the handle cannot be closed under it.
extern SRWLOCK child_process_lock;
