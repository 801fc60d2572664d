// The in-use mark of an extraction directory: a file at its top that every
// process running from the directory holds open. Windows refuses to rename a
// directory in use, Wine does not; but both enforce the sharing modes of open
// handles, so a handle that shares no deletion is what tells a sweep (or a
// cache) that the directory is still someone's.
//
// Holders open the mark for reading, sharing reading only, through an
// inheritable handle: the nested instance, and whatever the application starts
// with handle inheritance, hold it as long as they run. Holders are compatible
// with one another. A claim opens it for deletion, sharing reading only: it
// fails while any holder is left, and while it is held no holder can open the
// mark, so a claim is exclusive.
#pragma once

#include <windows.h>

// File name of the mark, directly in the extraction directory (the record
// rule keeps it free: rules/record_name_rule.h).
inline constexpr wchar_t run_mark_file_name[] = L"runmark.lck";

// Creates the mark in directory (a full path, which must exist) when it is
// missing, or opens the one there, and holds it in an inheritable handle
// until release_held_run_mark or the end of the process. One mark per
// process: false when one is held already, or when the mark cannot be opened
// (the run then goes on unmarked). Reports nothing. Main thread only.
bool hold_run_mark(const wchar_t* directory);

// Whether the mark held is the plain file at the mark's own path, not a
// directory's or what a link leads to. False when none is held.
bool held_run_mark_is_plain();

// With no mark held: removes what stands at directory's mark (a directory,
// a link) through the link-safe deletion. True when nothing stands there
// afterwards.
bool remove_unusable_run_mark(const wchar_t* directory);

// Closes the handle that hold_run_mark keeps (the inherited copies in other
// processes stay). Does nothing when none is held. Any thread, and several at
// once.
void release_held_run_mark();

// Claims the mark of directory (a full path) for deletion. Returns the claim's
// handle when the mark is there and no process holds it; nullptr when the
// directory holds no mark at all or none that a run can hold (a directory or
// a link where the mark belongs) (a run of an older launcher, or one in the
// moment between making its directory and its mark); INVALID_HANDLE_VALUE
// when a holder is left or the mark cannot be opened for any other reason.
// Main thread only.
HANDLE claim_run_mark(const wchar_t* directory);

// Ends a claim from claim_run_mark (nullptr and INVALID_HANDLE_VALUE are
// ignored). With delete_mark the mark file goes with the claim, so no holder
// can come in between; but only for the latest claim, and only when the
// handle is the plain, single-named file at the mark's own path (not what a
// link leads to): otherwise the mark is closed and left to the tree deletion.
void release_run_mark_claim(HANDLE claim, bool delete_mark);
