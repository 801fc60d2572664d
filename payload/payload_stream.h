// The single process-global reader over the decompressed payload: a Zstandard
// streaming decoder writing into a 128 KiB window on demand, handing out
// exactly the bytes asked for, strictly in order.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rules/stream_reader.h"

extern payload_stream_state payload_stream;

// Allocates the window and the decoder context ("Error, couldn't allocate
// memory." and status 2 when either fails) and sets up the input: the
// frame's compressed bytes, nothing after them.
void open_payload_stream(const unsigned char* input, uint64_t size);

// Copies exactly count next bytes to destination, or ends the process with
// "Error, couldn't decode attached data." (damaged data, or the stream ended).
// A count of 0 returns at once without calling the decoder.
void read_payload_bytes(void* destination, uint64_t count);

// After the end record: lets the decoder finish the frame, or ends the
// process with "Error, couldn't decode attached data." when a decompressed
// byte follows, the decoder finds a fault (a content checksum that does not
// match among them) or the frame does not end where its input ends.
void finish_payload_stream();

// The window the frame's header asks the decoder for (what the decoder holds
// besides its fixed state), 0 when the header does not say.
uint64_t payload_frame_window_size();

// Frees the decoder context, then the window.
void close_payload_stream();
