// Joining a directory and a name, and cutting a path's last component, for
// paths whose components are separated by single backslashes. Capacities
// count UTF-16 code units including the terminator, as in wide_buffer.h; but
// a path that does not fit is refused here, never a reason to end the
// process.
#pragma once

#include <stddef.h>

// path becomes directory "\" name. False, with path left as it was, when
// that does not fit in capacity units. path must not overlap either text.
bool join_path(wchar_t* path, size_t capacity, const wchar_t* directory, const wchar_t* name);

// Appends "\" name to the path of length units in path (a buffer of
// capacity units) and adds what it appended to length. False, with path and
// length left as they were, when that does not fit.
bool append_path_component(wchar_t* path, size_t capacity, size_t& length, const wchar_t* name);

// Cuts the last component and the backslash before it off the path of
// length units in path, and sets length to what is left; a path without a
// backslash becomes empty.
void cut_path_component(wchar_t* path, size_t& length);

// The last backslash in path, where its last component begins after it;
// nullptr when path has none.
wchar_t* last_backslash(wchar_t* path);
const wchar_t* last_backslash(const wchar_t* path);
