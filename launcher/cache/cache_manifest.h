// The manifest of the payload (rules/manifest_format.h) as the cache reads
// it from the mapped image, without decoding the payload, and what the
// cache learns of each record's file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rules/manifest_format.h"

// What the file system says of one file: enough to know, without reading it,
// that it is the very file a run wrote (a rewrite in place changes the change
// time, a replacement the file id, whatever times are put back).
struct file_facts {
    uint64_t file_id;
    uint64_t change_time;
    uint64_t write_time;
    uint64_t size;
};

struct cached_record {
    wchar_t* name;  // the record name, terminated (behind the records, in their block)
    size_t name_length;
    uint64_t size;
    const unsigned char* digest;  // content_digest_size bytes in the image
    file_facts stamped;           // as the stamp recorded it
    file_facts seen;              // as the listing found it
    bool listed;                  // the listing found a plain file of this name
    bool sound;                   // known to hold the record's contents
};

extern cached_record* cached_records;
extern size_t cached_record_count;

// Reads the manifest after the container into cached_records, once. Ends the
// process with the decode failure when the build has no manifest or it is
// damaged: cut short, its digest not the payload identity, or a count or
// name length in it larger than the manifest or the record loop can hold
// (nothing is allocated for a count before it is checked), or a name with a
// zero unit in it.
void read_cache_manifest();
