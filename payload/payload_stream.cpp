#include "payload/payload_stream.h"

#include <stdlib.h>
#include <string.h>

#include <zstd.h>

#include "diagnostics/fatal.h"
#include "runtime/phase_timing.h"

payload_stream_state payload_stream = {};

namespace {

// One decoder call into the whole window. The output position it reaches is
// the new fill; its result serves only the error test.
void refill_window()
{
    payload_stream_state& s = payload_stream;
    ZSTD_inBuffer input = {s.input_data, static_cast<size_t>(s.input_size), static_cast<size_t>(s.input_position)};
    ZSTD_outBuffer output = {s.window, window_capacity, 0};
    PHASE_SPAN_START(decode_start);
    const size_t result = ZSTD_decompressStream(s.decoder_context, &output, &input);
    PHASE_SPAN_END(decoding, decode_start);
    s.input_position = input.pos;
    if (ZSTD_isError(result)) {
        fatal_decode_failed();
    }
    s.window_fill = output.pos;
    s.window_cursor = 0;
    s.window_was_full = output.pos == window_capacity;
}

}  // namespace

void open_payload_stream(const unsigned char* input, uint64_t size)
{
    payload_stream_state& s = payload_stream;
    s.window = static_cast<unsigned char*>(malloc(window_capacity));
    if (s.window == nullptr) {
        fatal_out_of_memory();
    }
    s.decoder_context = ZSTD_createDCtx();
    if (s.decoder_context == nullptr) {
        fatal_out_of_memory();
    }
    s.input_data = input;
    s.input_size = size;
    s.input_position = 0;
    s.window_fill = 0;
    s.window_cursor = 0;
    s.window_was_full = false;
}

void read_payload_bytes(void* destination, uint64_t count)
{
    payload_stream_state& s = payload_stream;
    unsigned char* out = static_cast<unsigned char*>(destination);
    while (count != 0) {
        if (s.window_cursor < s.window_fill) {
            uint64_t k = s.window_fill - s.window_cursor;
            if (k > count) {
                k = count;
            }
            memcpy(out, s.window + s.window_cursor, static_cast<size_t>(k));
            out += k;
            s.window_cursor += k;
            count -= k;
        } else if (s.input_position < s.input_size || s.window_was_full) {
            // A full window means the decoder may still hold output even
            // when every input byte has been taken in.
            refill_window();
        } else {
            fatal_decode_failed();
        }
    }
}

void close_payload_stream()
{
    payload_stream_state& s = payload_stream;
    ZSTD_freeDCtx(s.decoder_context);
    s.decoder_context = nullptr;
    free(s.window);
    s.window = nullptr;
}
