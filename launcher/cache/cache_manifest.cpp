#include "launcher/cache/cache_manifest.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "diagnostics/fatal.h"
#include "payload/build_inputs.h"
#include "payload/payload_data.h"
#include "rules/content_digest.h"
#include "rules/record_codec.h"
#include "rules/record_format.h"
#include "rules/record_name_rule.h"

cached_record* cached_records = nullptr;
size_t cached_record_count = 0;

namespace {

uint32_t decode_u32_le(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

void read_cache_manifest()
{
    if (cached_records != nullptr) return;
    const unsigned char* manifest = payload_data + payload_size;
    const uint64_t size = manifest_size;
    if (size < manifest_header_size || memcmp(manifest, manifest_magic, sizeof manifest_magic) != 0) {
        fatal_decode_failed();
    }
    // The identity names these very bytes: a manifest that does not match it
    // is damaged, and so is the executable.
    unsigned char digest[content_digest_size];
    content_digest_of(manifest + manifest_header_size, static_cast<size_t>(size - manifest_header_size), digest);
    wchar_t digits[payload_identity_capacity];
    write_identity_digits(digest, digits);
    digits[payload_identity_digits] = L'\0';
    if (wcscmp(digits, payload_identity) != 0) {
        fatal_decode_failed();
    }

    // The header lies outside the identity's bytes: its count is believed
    // only as far as the entries after it can hold that many, each with a
    // name of at least one unit, and its reserved bytes must be zero.
    const size_t count = decode_u32_le(manifest + 8);
    const uint64_t smallest_entry = manifest_entry_fixed_size + record_unit_size;
    if (decode_u32_le(manifest + 12) != 0 || count > (size - manifest_header_size) / smallest_entry) {
        fatal_decode_failed();
    }
    // The records and, behind them, every name, in one block: the entries'
    // bytes bound the names' units, and each name takes a terminator more.
    // One allocation instead of one a record, which a manifest of many
    // thousand records would feel at every start.
    const size_t record_bytes = (count == 0 ? 1 : count) * sizeof(cached_record);
    const size_t name_units = static_cast<size_t>((size - manifest_header_size) / record_unit_size) + count;
    cached_records = static_cast<cached_record*>(calloc(1, record_bytes + name_units * sizeof(wchar_t)));
    if (cached_records == nullptr) {
        fatal_out_of_memory();
    }
    wchar_t* names = reinterpret_cast<wchar_t*>(reinterpret_cast<unsigned char*>(cached_records) + record_bytes);
    uint64_t at = manifest_header_size;
    for (size_t i = 0; i < count; ++i) {
        if (size - at < manifest_entry_fixed_size) fatal_decode_failed();
        cached_record& record = cached_records[i];
        record.size = decode_u64_le(manifest + at);
        record.digest = manifest + at + 8;
        const size_t length = decode_name_unit(manifest + at + 8 + content_digest_size);
        at += manifest_entry_fixed_size;
        // No name of a sound payload is longer than the record loop takes.
        if (length == 0 || length >= record_path_capacity || (size - at) / record_unit_size < length) {
            fatal_decode_failed();
        }
        record.name = names;
        names += length + 1;
        for (size_t u = 0; u < length; ++u) {
            record.name[u] = static_cast<wchar_t>(decode_name_unit(manifest + at + u * record_unit_size));
            // A zero unit ends a name in the payload, so no record's name
            // holds one; past it the checks below would not see the name the
            // cache compares and places by its length.
            if (record.name[u] == L'\0') fatal_decode_failed();
        }
        record.name[length] = L'\0';
        record.name_length = length;
        if (!record_name_stays_inside(record.name) || record_name_names_device(record.name)) fatal_decode_failed();
        at += length * record_unit_size;
    }
    if (at != size) fatal_decode_failed();
    cached_record_count = count;
}
