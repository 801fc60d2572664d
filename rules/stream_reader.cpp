#include "rules/stream_reader.h"

#include <string.h>

#include <zstd.h>

#include "runtime/phase_timing.h"

namespace {

// One decoder call into the whole window. The output position it reaches is
// the new fill.
bool refill_window(payload_stream_state& s)
{
    ZSTD_inBuffer input = {s.input_data, static_cast<size_t>(s.input_size), static_cast<size_t>(s.input_position)};
    ZSTD_outBuffer output = {s.window, window_capacity, 0};
    PHASE_SPAN_START(decode_start);
    s.decoder_result = ZSTD_decompressStream(s.decoder_context, &output, &input);
    PHASE_SPAN_END(decoding, decode_start);
    s.input_position = input.pos;
    if (ZSTD_isError(s.decoder_result)) {
        return false;
    }
    s.window_fill = output.pos;
    s.window_cursor = 0;
    s.window_was_full = output.pos == window_capacity;
    s.frame_complete = s.decoder_result == 0;
    return true;
}

// Whether a drained window can be refilled: input remains, or a full window
// means the decoder may still hold output when every input byte is taken in.
bool more_may_come(const payload_stream_state& s)
{
    return s.input_position < s.input_size || s.window_was_full;
}

}  // namespace

void start_stream(payload_stream_state& s, ZSTD_DCtx* decoder, unsigned char* window, const unsigned char* input,
                  uint64_t size)
{
    s.decoder_context = decoder;
    s.window = window;
    s.input_data = input;
    s.input_size = size;
    s.input_position = 0;
    s.window_fill = 0;
    s.window_cursor = 0;
    s.window_was_full = false;
    s.frame_complete = false;
    s.decoder_result = 0;
}

bool read_stream_bytes(payload_stream_state& s, void* destination, uint64_t count)
{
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
        } else if (!more_may_come(s) || !refill_window(s)) {
            return false;
        }
    }
    return true;
}

bool finish_stream_frame(payload_stream_state& s)
{
    if (s.window_cursor < s.window_fill) {
        return false;  // decompressed bytes after the last one wanted
    }
    while (!s.frame_complete) {
        // Input used up before the frame said it was complete: cut short.
        if (!more_may_come(s) || !refill_window(s) || s.window_fill != 0) {
            return false;
        }
    }
    return s.input_position == s.input_size;
}
