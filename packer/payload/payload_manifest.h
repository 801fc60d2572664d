// The manifest that packing writes after the payload container
// (rules/manifest_format.h) and the payload identity made from it.
#pragma once

#include <string>
#include <vector>

#include "packer/inputs/record_collection.h"
#include "packer/payload/payload_writer.h"

struct payload_manifest {
    std::string bytes;        // the manifest as the image holds it
    std::u16string identity;  // its identity: 32 hexadecimal digits
};

// The manifest of records, whose contents have digests (in record order).
payload_manifest make_payload_manifest(const std::vector<pack_record>& records,
                                       const std::vector<record_digest>& digests);

// Appends bytes to the file at path. Fails with one line when it cannot.
void append_to_file(const std::string& path, const std::string& bytes);
