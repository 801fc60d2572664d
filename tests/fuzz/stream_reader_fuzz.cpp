// The launcher's payload stream reader over arbitrary compressed input and
// arbitrary read sizes. Every byte it hands out must be the decoder's next
// byte: checked against a plain decode of the same input.
//
// Input: one byte n, then n + 1 little-endian 16-bit read-size codes, then
// the compressed bytes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <zstd.h>

#include "payload/payload_stream.h"
#include "tests/fuzz/fuzz_fault.h"

namespace {

// Decompressed bytes looked at per input: keeps every run short.
constexpr size_t output_cap = 3 * window_capacity;
// Reads per input, reads of 0 bytes included.
constexpr size_t read_cap = 4096;

// Read sizes around the window's edges are the interesting ones.
uint64_t read_size(uint16_t code)
{
    switch (code >> 13) {
    case 0:
        return code & 0xF;  // 0 to 15
    case 1:
        return 2;  // a name unit
    case 2:
        return 8;  // a record size
    case 3:
        return 32768;  // a file chunk
    case 4:
        return window_capacity - 8 + (code & 0xF);  // across one window
    case 5:
        return 2 * window_capacity - 8 + (code & 0xF);  // across two
    default:
        return code & 0x1FFF;
    }
}

// The decompressed stream as the decoder gives it with a large output
// buffer, up to cap bytes or its first error (the bytes of the failing call
// are lost, so this may be shorter than what the reader saw).
std::string plain_decode(const uint8_t* input, size_t size, size_t cap)
{
    std::string out;
    // A fresh context, as the launcher's: one that decoded earlier frames
    // keeps larger buffers and may give more bytes of a damaged frame before
    // its error.
    ZSTD_DCtx* context = ZSTD_createDCtx();
    static std::vector<char> buffer(1 << 18);
    ZSTD_inBuffer in = {input, size, 0};
    for (;;) {
        ZSTD_outBuffer chunk = {buffer.data(), buffer.size(), 0};
        const size_t before = in.pos;
        const size_t result = ZSTD_decompressStream(context, &chunk, &in);
        if (ZSTD_isError(result)) break;
        out.append(buffer.data(), chunk.pos);
        if (out.size() >= cap || (chunk.pos == 0 && in.pos == before && chunk.pos < buffer.size())) break;
    }
    ZSTD_freeDCtx(context);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t codes = static_cast<size_t>(data[0]) + 1;
    if (size < 1 + 2 * codes) return 0;
    std::vector<uint64_t> sizes;
    for (size_t i = 0; i < codes; ++i)
        sizes.push_back(read_size(static_cast<uint16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8)));
    const uint8_t* input = data + 1 + 2 * codes;
    const size_t input_size = size - 1 - 2 * codes;

    std::string delivered;  // every byte of the reads that succeeded
    static std::vector<char> buffer;
    bool finished = false;
    uint64_t failed_count = 0;  // of the read that failed, if one did
    try {
        open_payload_stream(input, input_size);
        for (size_t i = 0; delivered.size() < output_cap && i < read_cap; ++i) {
            const uint64_t count = sizes[i % sizes.size()];
            buffer.resize(count);
            failed_count = count;
            read_payload_bytes(buffer.data(), count);
            failed_count = 0;
            delivered.append(buffer.data(), count);
        }
        finish_payload_stream();
        finished = true;
    } catch (const fuzz_fault& fault) {
        if (fault.kind != fault_kind::decode_failed) __builtin_trap();
    }
    close_payload_stream();

    const std::string plain = plain_decode(input, input_size, output_cap + 2 * window_capacity + 16);
    const size_t common = plain.size() < delivered.size() ? plain.size() : delivered.size();
    if (memcmp(plain.data(), delivered.data(), common) != 0) __builtin_trap();
    // A read may fail only where the decoder has no more bytes to give.
    if (failed_count != 0 && plain.size() >= delivered.size() + failed_count) __builtin_trap();
    // A clean end is only ever claimed when the decoder completed a frame
    // exactly at the end of the input.
    if (finished) {
        ZSTD_DCtx* context = ZSTD_createDCtx();
        static std::vector<char> sink(1 << 18);
        ZSTD_inBuffer in = {input, input_size, 0};
        size_t result = 1;
        while (in.pos < in.size) {
            ZSTD_outBuffer out = {sink.data(), sink.size(), 0};
            const size_t before = in.pos;
            result = ZSTD_decompressStream(context, &out, &in);
            if (ZSTD_isError(result)) __builtin_trap();
            if (in.pos == before && out.pos == 0) break;
        }
        while (result != 0) {
            ZSTD_outBuffer out = {sink.data(), sink.size(), 0};
            result = ZSTD_decompressStream(context, &out, &in);
            if (ZSTD_isError(result) || out.pos == 0) break;
        }
        ZSTD_freeDCtx(context);
        if (result != 0) __builtin_trap();
    }
    return 0;
}
