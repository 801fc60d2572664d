#include "rules/payload_container.h"

#include <string.h>

#include <unordered_map>
#include <vector>

// For ZSTD_getFrameHeader, which reads a frame header without decoding;
// exported by libzstd for years, but declared only in its advanced section.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "rules/record_codec.h"

namespace {

// Where a Zstandard frame ends, found by walking its block headers without
// decoding. Every block header walked is remembered with the end its chain
// of blocks reaches, so candidate frames whose blocks run into blocks walked
// before cost nothing more: the whole search stays linear in the file size.
constexpr size_t no_frame = SIZE_MAX;

struct frame_sizer {
    const unsigned char* bytes;
    size_t count;
    std::unordered_map<size_t, size_t> chain_ends;  // block header -> end of the frame's last block, or no_frame
    std::unordered_map<size_t, size_t> frame_ends;  // frame start -> end of the frame, or no_frame
};

constexpr size_t block_header_size = 3;

size_t chain_end(frame_sizer& sizer, size_t position)
{
    std::vector<size_t> walked;
    size_t end = no_frame;
    for (;;) {
        auto known = sizer.chain_ends.find(position);
        if (known != sizer.chain_ends.end()) {
            end = known->second;
            break;
        }
        walked.push_back(position);
        if (sizer.count - position < block_header_size) break;
        const unsigned char* header = sizer.bytes + position;
        const uint32_t value = header[0] | header[1] << 8 | static_cast<uint32_t>(header[2]) << 16;
        const unsigned type = value >> 1 & 3;  // raw, RLE, compressed, reserved
        if (type == 3) break;
        const size_t stored = type == 1 ? 1 : value >> 3;
        if (sizer.count - position - block_header_size < stored) break;
        position += block_header_size + stored;
        if (value & 1) {
            end = position;
            break;
        }
    }
    for (size_t p : walked) sizer.chain_ends[p] = end;
    return end;
}

// The end of the frame at start, or no_frame when no whole frame starts there.
size_t frame_end(frame_sizer& sizer, size_t start)
{
    auto known = sizer.frame_ends.find(start);
    if (known != sizer.frame_ends.end()) return known->second;
    size_t end = no_frame;
    ZSTD_frameHeader header;
    size_t result = ZSTD_getFrameHeader(&header, sizer.bytes + start, sizer.count - start);
    if (result == 0 && header.frameType == ZSTD_frame) {
        end = chain_end(sizer, start + header.headerSize);
        if (end != no_frame && header.checksumFlag) end = sizer.count - end < 4 ? no_frame : end + 4;
    }
    sizer.frame_ends[start] = end;
    return end;
}

}  // namespace

bool find_payload_container(const unsigned char* bytes, size_t count, container_location* found)
{
    const size_t smallest = payload_header_size + payload_trailer_size;
    if (count < smallest) return false;
    frame_sizer sizer{bytes, count, {}, {}};
    bool seen = false;
    // From the end: a container packed inside another one's frame (an
    // application that carries a packed executable in a stored block) has
    // its trailer before the outer one's.
    for (size_t field = count - 8 + 1; field-- > smallest - 8;) {
        // The two zero bytes first: they turn away almost every place at once.
        if (bytes[field - 1] != 0 || bytes[field - 2] != 0) continue;
        uint64_t offset = decode_u64_le(bytes + field);
        if (offset > field || offset < smallest - 8) continue;
        const size_t start = field - static_cast<size_t>(offset);
        if (memcmp(bytes + start, payload_header, payload_header_size) != 0) continue;
        const container_location here{start, offset + 8};
        if (!seen) *found = here;
        seen = true;
        if (frame_end(sizer, start + payload_header_size) == field - 2) {
            *found = here;
            return true;
        }
    }
    return seen;
}
