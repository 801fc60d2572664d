// The payload stream reader's state machine over a Zstandard streaming
// decoder: exact-size reads out of an output window that is refilled on
// demand, and the check that the frame ends cleanly. No allocation, no
// platform calls and no reports: each caller turns a false result into its
// own message (the launcher's decode failure, voskar-pack's "damaged").
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct ZSTD_DCtx_s ZSTD_DCtx;

inline constexpr size_t window_capacity = 131072;

struct payload_stream_state {
    ZSTD_DCtx* decoder_context;
    const unsigned char* input_data;  // the frame's first compressed byte
    uint64_t input_size;              // compressed bytes of the frame
    uint64_t input_position;          // advanced by the decoder only
    unsigned char* window;            // window_capacity bytes
    uint64_t window_fill;             // bytes the last decoder call wrote
    uint64_t window_cursor;           // bytes of that fill already handed out
    bool window_was_full;             // the decoder may still hold output
    bool frame_complete;              // the last decoder call finished the frame and flushed it
    size_t decoder_result;            // of the last decoder call (an error code after a failed one)
};

// Sets s up to read the size bytes at input through decoder (a fresh
// context) into window.
void start_stream(payload_stream_state& s, ZSTD_DCtx* decoder, unsigned char* window, const unsigned char* input,
                  uint64_t size);

// Copies exactly count next decompressed bytes to destination and returns
// true; false when the decoder reports an error or the stream ends first
// (what was copied by then stays copied). A count of 0 calls no decoder.
bool read_stream_bytes(payload_stream_state& s, void* destination, uint64_t count);

// After the last byte the reader wants: lets the decoder finish the frame
// (the call that reports it complete) and returns true only when no further
// decompressed byte comes, the decoder finds no fault (the content checksum
// among them, when the frame has one) and the frame ends exactly at the end
// of the input. Never starts the decoder on anything after the frame.
bool finish_stream_frame(payload_stream_state& s);
