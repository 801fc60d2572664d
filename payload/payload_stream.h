// The single process-global reader over the decompressed payload: a Zstandard
// streaming decoder writing into a 128 KiB window on demand, handing out
// exactly the bytes asked for, strictly in order.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct ZSTD_DCtx_s ZSTD_DCtx;

inline constexpr size_t window_capacity = 131072;

struct payload_stream_state {
    ZSTD_DCtx* decoder_context;
    const unsigned char* input_data;  // first compressed byte, after the header
    uint64_t input_size;              // every byte after the header, trailer included
    uint64_t input_position;          // advanced by the decoder only
    unsigned char* window;
    uint64_t window_fill;             // bytes the last decoder call wrote
    uint64_t window_cursor;           // bytes of that fill already handed out
    bool window_was_full;             // the decoder may still hold output
};

extern payload_stream_state payload_stream;

// Allocates the window and the decoder context ("Error, couldn't allocate
// memory." and status 2 when either fails) and sets up the input.
void open_payload_stream(const unsigned char* input, uint64_t size);

// Copies exactly count next bytes to destination, or ends the process with
// "Error, couldn't decode attached data." (damaged data, or the stream ended).
// A count of 0 returns at once without calling the decoder.
void read_payload_bytes(void* destination, uint64_t count);

// Frees the decoder context, then the window.
void close_payload_stream();
