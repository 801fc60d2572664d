// The manifest: a table of every record (name, size, content digest) that
// packing puts right after the payload container in the payload section, so
// that a start can check an unpacked copy of the application without
// decoding the payload. Shared by the launcher and the packer; no platform
// headers here.
//
// Layout (little-endian): the magic (8 bytes), the record count (32 bits),
// 4 zero bytes, then per record in payload order: its size (64 bits), the
// XXH3-128 digest of its contents (16 bytes, canonical big-endian form), the
// units of its name (16 bits) and the name (UTF-16LE, no terminator). The
// payload identity is the XXH3-128 digest of every byte after the first 16:
// the same records give the same identity, any change in a name, a size or
// a content gives another one.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr unsigned char manifest_magic[8] = {'V', 'O', 'S', 'K', 'M', 'A', 'N', 'F'};
inline constexpr size_t manifest_header_size = 16;
inline constexpr size_t content_digest_size = 16;
// Size, digest and name length of one entry, before its name.
inline constexpr size_t manifest_entry_fixed_size = 8 + content_digest_size + 2;

// The identity as text: 32 lower-case hexadecimal digits of the canonical
// digest (the {PAYLOAD_ID} token), and its slot with the terminator.
inline constexpr size_t payload_identity_digits = 2 * content_digest_size;
inline constexpr size_t payload_identity_capacity = payload_identity_digits + 1;

// Writes the 32 digits of digest into text (no terminator).
template <typename Unit>
void write_identity_digits(const unsigned char* digest, Unit* text)
{
    constexpr char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < content_digest_size; ++i) {
        text[2 * i] = static_cast<Unit>(digits[digest[i] >> 4]);
        text[2 * i + 1] = static_cast<Unit>(digits[digest[i] & 15]);
    }
}

// The stamp that the run which completed a cache directory writes last, at
// its top beside the records (and beside the run mark, runmark.lck). Lower
// case, a valid 8.3 name without "i" or "s" (rules/record_name_rule.h
// says why that makes an ASCII comparison without case enough).
#define VOSKAR_CACHE_STAMP_NAME "cachetag.dat"
