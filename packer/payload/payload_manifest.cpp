#include "packer/payload/payload_manifest.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "packer/host/tool_failure.h"
#include "packer/text/little_endian.h"
#include "rules/content_digest.h"
#include "rules/record_codec.h"

payload_manifest make_payload_manifest(const std::vector<pack_record>& records,
                                       const std::vector<record_digest>& digests)
{
    payload_manifest manifest;
    std::string& bytes = manifest.bytes;
    bytes.assign(reinterpret_cast<const char*>(manifest_magic), sizeof manifest_magic);
    append_little_endian(&bytes, static_cast<uint32_t>(records.size()), 4);
    append_little_endian(&bytes, 0, 4);
    for (size_t i = 0; i < records.size(); ++i) {
        unsigned char size[8];
        encode_u64_le(records[i].size, size);
        bytes.append(reinterpret_cast<const char*>(size), sizeof size);
        bytes.append(reinterpret_cast<const char*>(digests[i].bytes), content_digest_size);
        // Names are held far below 65,536 units (record_name_limit).
        append_little_endian(&bytes, static_cast<uint32_t>(records[i].name.size()), 2);
        for (char16_t unit : records[i].name) append_little_endian(&bytes, unit, 2);
    }
    unsigned char identity[content_digest_size];
    content_digest_of(bytes.data() + manifest_header_size, bytes.size() - manifest_header_size, identity);
    manifest.identity.resize(payload_identity_digits);
    write_identity_digits(identity, &manifest.identity[0]);
    return manifest;
}

void append_to_file(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "ab");
    if (!file || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fclose(file) != 0) {
        fail("cannot write '%s': %s", path.c_str(), strerror(errno));
    }
}
