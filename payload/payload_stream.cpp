#include "payload/payload_stream.h"

#include <stdlib.h>

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader
#include <zstd.h>

#include "diagnostics/fatal.h"

payload_stream_state payload_stream = {};

void open_payload_stream(const unsigned char* input, uint64_t size)
{
    unsigned char* window = static_cast<unsigned char*>(malloc(window_capacity));
    if (window == nullptr) {
        fatal_out_of_memory();
    }
    payload_stream.window = window;
    ZSTD_DCtx* decoder = ZSTD_createDCtx();
    if (decoder == nullptr) {
        fatal_out_of_memory();
    }
    start_stream(payload_stream, decoder, window, input, size);
}

void read_payload_bytes(void* destination, uint64_t count)
{
    if (!read_stream_bytes(payload_stream, destination, count)) {
        fatal_decode_failed();
    }
}

void finish_payload_stream()
{
    if (!finish_stream_frame(payload_stream)) {
        fatal_decode_failed();
    }
}

uint64_t payload_frame_window_size()
{
    const payload_stream_state& s = payload_stream;
    ZSTD_frameHeader header = {};
    if (s.input_data == nullptr ||
        ZSTD_getFrameHeader(&header, s.input_data, static_cast<size_t>(s.input_size)) != 0) {
        return 0;
    }
    return header.windowSize;
}

void close_payload_stream()
{
    payload_stream_state& s = payload_stream;
    ZSTD_freeDCtx(s.decoder_context);
    s.decoder_context = nullptr;
    free(s.window);
    s.window = nullptr;
}
