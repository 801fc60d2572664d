// The names a cache start writes under before it renames them into place
// (a first start's directory, a repaired file, the new stamp): names that
// can only be new. Each ends in ".{" process id "_" the run's random token
// "}", so that none can be guessed and planted beforehand; each is created so
// that the creation fails when the name exists; and each is renamed only
// after its handle shows it is still the entry that was created there.
#pragma once

#include <stddef.h>

#include <windows.h>

// The suffix of this run's work names, made once: ".{1234_AbCdEfGhIjK}".
const wchar_t* work_name_suffix();

// Whether suffix (what follows a name's fixed part) has the form of a work
// name's suffix, of this launcher or of an older one (".{1234}"); its process
// id into *process when it has.
bool parse_work_name_suffix(const wchar_t* suffix, DWORD* process);

// Removes the work entries beside path (path followed by a work name's
// suffix) whose start has ended: what a killed repair or stamp write left.
// A live start's entries stay; so does what cannot be told or removed.
void remove_dead_work_entries(const wchar_t* path);

// Creates the file path names for writing (and deletion through the
// handle), only when nothing stands there, sharing nothing. INVALID_HANDLE_VALUE when the name exists or the file
// cannot be made.
HANDLE create_work_file(const wchar_t* path);

// Creates the directory path names, only when nothing stands there, with
// security (null: what it inherits). False when the name exists, the
// directory cannot be made, or what was made is not a directory of that
// name.
bool create_work_directory(const wchar_t* path, SECURITY_ATTRIBUTES* security = nullptr);

// Renames the work entry from (a file or a directory this run created) to
// to, with MoveFileExW's flags, after checking that from still names the
// entry itself and not what a link put there leads to. False when the check
// or the rename fails; the entry is then left where it is.
bool move_work_entry(const wchar_t* from, const wchar_t* to, DWORD flags);

// Whether the deepest part of path (a full path) that exists, path itself
// when it does, is reached through no link below its base: the folder the
// extraction directory's template begins with ({CACHE_DIR}, {TEMP},
// {PROGRAM_DIR} ...; extraction_folder_length) when path lies below it, else
// its volume's root. The base is the user's or the system's to lay out (a
// junction, a mapped or substituted drive); what the system names the part
// below it must be the base's own name followed by the part's own, in long
// form. A link put in below the base (a cache's top or product folder, a
// fixed place) would have a run's files written where it leads. True when
// nothing below the base exists yet; false too when a part cannot be opened
// or named. Takes its buffers from the heap at the first use (the memory
// report when there is none).
bool existing_part_is_direct(const wchar_t* path);
