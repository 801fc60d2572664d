// Writing the records of a cache build into a cache directory: all of them
// into a fresh directory for the first start, or only the ones the check
// found wanting, each written beside its place and renamed into it, for a
// repair. Unlike the per-run record loop, a file that cannot be written is
// not fatal: the start then runs the default way.
#pragma once

// Decodes the whole payload into directory (a full path): with only_unsound,
// only the records whose cached_records[i].sound is false, each under a name
// of its own first and then renamed over its place; otherwise every record
// straight to its place. Each file's digest must match the manifest and the
// frame must check out, else the process ends with the decode failure (a
// damaged executable). False, with the stream closed, when a directory or
// file cannot be made or written.
bool unpack_cache_records(const wchar_t* directory, bool only_unsound);
