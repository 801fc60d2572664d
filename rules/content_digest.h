// XXH3-128 digests of file contents, for the manifest and the check of an
// unpacked copy: one streaming state, fed in pieces. Shared by the launcher
// and the packer; no platform headers here.
#pragma once

#include <stddef.h>

#include "rules/manifest_format.h"

// Room for the hash library's streaming state, kept opaque here so that only
// payload/content_digest.cpp sees the library's header.
struct content_digest_state {
    alignas(64) unsigned char state[640];
};

void start_content_digest(content_digest_state& digest);
void add_to_content_digest(content_digest_state& digest, const void* bytes, size_t count);
// The digest of everything added since the start, canonical (big-endian).
void finish_content_digest(content_digest_state& digest, unsigned char result[content_digest_size]);

// The digest of count bytes at once.
void content_digest_of(const void* bytes, size_t count, unsigned char result[content_digest_size]);
