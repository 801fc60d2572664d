// The cache's reading of the manifest after the container over arbitrary
// manifests, each with the payload identity of its bytes (so the counts and
// lengths are what is tried, not the digest). The manifest ends where the
// image's payload section would: at the end of its buffer, so that a read
// past it is caught. The outcome is checked against a plain reading: it
// succeeds exactly when the entries fill the manifest to its end with names
// of 1 to 4,095 units, none zero, that stay inside and name no device, and then gives
// them all; it fails only as a damaged payload does.
//
// Input: the manifest.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "launcher/cache/cache_manifest.h"
#include "rules/content_digest.h"
#include "rules/manifest_format.h"
#include "rules/record_codec.h"
#include "rules/record_format.h"
#include "rules/record_name_rule.h"
#include "tests/fuzz/fuzz_fault.h"

// The build's payload, as the launcher's image would hold it
// (payload/payload_data.h, payload/build_inputs.h); set per input.
constexpr size_t image_capacity = 1 << 16;
extern "C" {
unsigned char payload_data[image_capacity];
uint64_t payload_size;
uint64_t manifest_size;
wchar_t payload_identity[payload_identity_capacity];
}

namespace {

struct entry {
    uint64_t size;
    std::wstring name;
};

bool plain_reading(const uint8_t* data, size_t size, std::vector<entry>* entries)
{
    if (size < 16 || memcmp(data, manifest_magic, 8) != 0) return false;
    if (data[12] | data[13] | data[14] | data[15]) return false;
    const uint32_t count = data[8] | data[9] << 8 | data[10] << 16 | (uint32_t)data[11] << 24;
    size_t at = 16;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < 26) return false;
        entry item{decode_u64_le(data + at), {}};
        const size_t length = data[at + 24] | data[at + 25] << 8;
        at += 26;
        if (length == 0 || length >= record_path_capacity || size - at < 2 * length) return false;
        for (size_t u = 0; u < length; ++u) item.name += (wchar_t)(data[at + 2 * u] | data[at + 2 * u + 1] << 8);
        // The record loop ends a name at a zero unit: no record has one inside.
        if (item.name.find(L'\0') != std::wstring::npos) return false;
        at += 2 * length;
        if (!record_name_stays_inside(item.name.c_str()) || record_name_names_device(item.name.c_str())) return false;
        entries->push_back(item);
    }
    return at == size;
}

// The names live in the records' own block.
void forget_records()
{
    free(cached_records);
    cached_records = nullptr;
    cached_record_count = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > image_capacity) return 0;
    payload_size = image_capacity - size;
    manifest_size = size;
    unsigned char* manifest = payload_data + payload_size;
    memcpy(manifest, data, size);
    unsigned char digest[content_digest_size];
    content_digest_of(manifest + (size < 16 ? size : 16), size < 16 ? 0 : size - 16, digest);
    write_identity_digits(digest, payload_identity);
    payload_identity[payload_identity_digits] = L'\0';

    std::vector<entry> expected;
    const bool sound = plain_reading(data, size, &expected);
    try {
        read_cache_manifest();
    } catch (const fuzz_fault& fault) {
        if (fault.kind != fault_kind::decode_failed || sound) abort();
        forget_records();
        return 0;
    }
    if (!sound || cached_record_count != expected.size()) abort();
    for (size_t i = 0; i < cached_record_count; ++i) {
        const cached_record& record = cached_records[i];
        if (record.size != expected[i].size || record.name_length != expected[i].name.size() ||
            std::wstring(record.name) != expected[i].name || record.digest < manifest ||
            record.digest + content_digest_size > manifest + size)
            abort();
    }
    forget_records();
    return 0;
}
