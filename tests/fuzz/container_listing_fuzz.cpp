// voskar-pack's container search and record listing over arbitrary files.
// The search is checked against a plain quadratic one (libzstd's own frame
// sizing, every candidate from the end) on inputs small enough for it; a
// listing may fail only through voskar-pack's failure path.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <zstd.h>

#include "packer/read_back/payload_inspection.h"
#include "rules/record_codec.h"
#include "tests/fuzz/fuzz_fault.h"

namespace {

// The rule as written, with no care for time: of the places where "ZQY" and
// a trailer that points back at it agree, the last whose bytes in between
// are exactly one whole (non-skippable) frame, else the last.
bool plain_search(const unsigned char* bytes, size_t count, container_location* found)
{
    bool seen = false;
    for (size_t field = count; field-- > 0;) {
        if (field < 5 || count - field < 8) continue;
        const uint64_t offset = decode_u64_le(bytes + field);
        if (offset > field || offset < 5) continue;
        const size_t start = field - offset;
        if (memcmp(bytes + start, "ZQY", 3) != 0 || bytes[field - 1] != 0 || bytes[field - 2] != 0) continue;
        const container_location here{start, offset + 8};
        if (!seen) *found = here;
        seen = true;
        const size_t frame_size = offset - 5;
        const unsigned char* frame = bytes + start + 3;
        const bool skippable = frame_size >= 4 && (decode_u64_le(frame) & 0xFFFFFFF0u) == 0x184D2A50u;
        if (!skippable && ZSTD_findFrameCompressedSize(frame, frame_size) == frame_size) {
            *found = here;
            return true;
        }
    }
    return seen;
}

FILE* sink()
{
    static FILE* file = fopen("/dev/null", "w");
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    container_location found{0, 0};
    if (!find_payload_container(data, size, &found)) found.size = 0;
    if (found.size != 0) {
        // What the search promises about the place it returns.
        if (found.offset > size || found.size > size - found.offset || found.size < 13 ||
            memcmp(data + found.offset, "ZQY", 3) != 0 ||
            decode_u64_le(data + found.offset + found.size - 8) != found.size - 8)
            __builtin_trap();
    }
    if (size <= 1 << 16) {
        container_location plain{0, 0};
        if (!plain_search(data, size, &plain)) plain.size = 0;
        if (plain.size != found.size || (plain.size != 0 && plain.offset != found.offset)) __builtin_trap();
    }
    if (found.size == 0) return 0;
    static const std::string source = "fuzz input";
    try {
        list_payload_records(data, found, source, sink());
    } catch (const fuzz_fault& fault) {
        if (fault.kind != fault_kind::tool_failure) __builtin_trap();
    }
    return 0;
}
