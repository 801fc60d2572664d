// Who may write to a cache directory, as far as a run with raised rights
// must care: an elevated launcher runs nothing from a directory that anyone
// but the system and the administrators can write to, since whatever is
// planted there (a DLL the application loads by name) would run with its
// rights.
#pragma once

#include <windows.h>

// Whether this run may use the cache directory (a full path, existing): true
// for a token that is not elevated; for an elevated one only when the
// directory's owner is the system, the administrators or the installer
// service, and its access list grants writing, deleting or changing the
// list to none but these. Under Wine, whose tokens all read as elevated and
// which keeps no boundary between a user's programs, a token counts as not
// elevated (system_calls.query_token_elevation).
bool cache_directory_fits_this_token(const wchar_t* directory);

// Gives directory (a full path to a directory this run made) the access list
// of a cache that elevated runs use: owned by the administrators, full
// control for the system and the administrators, reading and running for
// the users, nothing inherited from above; set through a handle on the
// directory itself, never on what a link leads to. Only for an elevated
// token (true, with nothing done, for any other: such a token could not make
// the administrators the owner). False when the list cannot be set.
bool restrict_cache_directory_to_administrators(const wchar_t* directory);

// The security a first start of an elevated token makes its own directory
// with: the list above from the moment the directory exists, so that no one
// else can put anything into it while it is filled. Null for a token that is
// not elevated (the directory inherits its parent's list).
SECURITY_ATTRIBUTES* cache_directory_security_for_this_token();
